#pragma once

#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborValue>
#include <QString>

#include <array>

// The text values one call site hands out, kept for the last two texts it
// was asked for: a site that asks for the same few texts order after order
// (a node id, a side, a status; two nodes taking turns) compares them, where
// keptTextValue hashes each one. Kept per thread (a thread_local at the
// site); the value is keptTextValue's for the text.
class BlueprintRuntimeKeptTextSlot {
public:
    QCborValue of(const QString &text)
    {
        for (Kept &kept : m_kept) {
            if (kept.made && text.size() == kept.text.size()
                && (text.constData() == kept.text.constData() || text == kept.text)) {
                m_older = &kept == &m_kept[0] ? 1 : 0;
                return kept.value;
            }
        }
        Kept &made = m_kept[m_older];
        made = {text, BlueprintRuntimeValues::keptTextValue(text), true};
        m_older = 1 - m_older;
        return made.value;
    }

private:
    struct Kept {
        QString text;
        QCborValue value;
        bool made = false;
    };
    std::array<Kept, 2> m_kept;
    // The entry a new text replaces: the one used longer ago.
    size_t m_older = 0;
};
