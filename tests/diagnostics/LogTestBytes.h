/*
 * Builds log files in memory with the real encoder: a header, then one entry per payload, each one
 * second after the last. Tests can then compare files byte for byte with what LogFormat itself
 * writes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/LogFormat.h"
#include "support/Hex.h"

namespace travo::test {

inline void AppendHeader(Bytes& log) {
    const LogHeaderBytes header = EncodeLogHeader();
    log.insert(log.end(), header.begin(), header.end());
}

inline void AppendEntry(Bytes& log, std::uint64_t ms, const Bytes& payload) {
    LogEntryBytes entry;
    // Only the `size` bytes that EncodeLogEntry reports are copied from the fixed buffer; a
    // refused payload gives 0 and adds nothing.
    const std::size_t size = EncodeLogEntry(ms, payload.data(), payload.size(), entry);
    log.insert(log.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(size));
}

// A header and one entry per payload, one second apart from `firstMs`.
inline Bytes LogOf(const std::vector<Bytes>& payloads, std::uint64_t firstMs = 1600000000000) {
    Bytes log;
    AppendHeader(log);
    for (std::size_t k = 0; k < payloads.size(); ++k) {
        AppendEntry(log, firstMs + 1000 * k, payloads[k]);
    }
    return log;
}

}  // namespace travo::test
