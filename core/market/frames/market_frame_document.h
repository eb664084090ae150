#pragma once

// The parsers' view of a decoded frame. Only the parsers' sources include
// this header: simdjson stays behind their interface.

#include <simdjson.h>

class MarketFrameDocument {
public:
    // Which of the marker keys "topic", "arg" and "ch" the top-level map
    // carries (see market_frame_fields.h).
    struct Markers {
        bool topic = false;
        bool arg = false;
        bool ch = false;
    };

    // Parses UTF-8 JSON (invalid UTF-8 is an error); false when it is not JSON.
    bool parse(const char *data, size_t size);
    // The same for text followed by SIMDJSON_PADDING readable bytes, read in place instead of copied.
    bool parsePadded(const char *data, size_t size);
    simdjson::dom::element root() const { return m_root; }
    // The top-level map's "data" value when it has one (a combined-stream
    // wrapper), else the root.
    simdjson::dom::element event() const { return m_event; }
    // Whether event() is the "data" of a wrapper rather than the root itself.
    bool wrapsEvent() const { return m_wrapsEvent; }
    const Markers &markers() const { return m_markers; }

private:
    bool parse(const char *data, size_t size, bool copy);
    // Finds the markers and the event in one pass over the top-level keys.
    void survey();

    simdjson::dom::parser m_parser;
    simdjson::dom::element m_root;
    simdjson::dom::element m_event;
    Markers m_markers;
    bool m_wrapsEvent = false;
};
