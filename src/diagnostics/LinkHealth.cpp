/*
 * Builds one status line from the link counters in decimal; the size figure is the sum of
 * bad-length and too-long frames.
 */
#include "diagnostics/LinkHealth.h"

namespace travo {

std::string LinkHealthText(const LinkCounters& c) {
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    return "Quadros recebidos: " + n(c.framesDispatched) + "   Descartados: CRC " +
           n(c.crcMismatch) + ", tamanho " + n(c.badLength + c.tooLong) + ", marcador " +
           n(c.badMarker) + ", ruído " + n(c.noiseBytes) +
           " bytes   Sem resposta: " + n(c.unansweredRequests);
}

}  // namespace travo
