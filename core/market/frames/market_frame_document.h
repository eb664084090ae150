#pragma once

// The parsers' view of a decoded frame. Only the parsers' sources include
// this header: simdjson stays behind their interface.

#include <simdjson.h>

class MarketFrameDocument {
public:
    // Parses UTF-8 JSON (invalid UTF-8 is an error); false when it is not JSON.
    bool parse(const char *data, size_t size);
    simdjson::dom::element root() const { return m_root; }

private:
    simdjson::dom::parser m_parser;
    simdjson::dom::element m_root;
};
