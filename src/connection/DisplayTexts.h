#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Display texts shared by the status bar, the update window and the diagnostics window.
// All are UTF-8; the windows turn them into QStrings.
namespace travo {

// The model this tool is made for.
inline constexpr std::uint8_t kSupportedModel = 0x3D;

// Name of a model code, "Erro Modelo" for a code without a name.
std::string_view NomeModelo(std::uint8_t model);

// "V%d.%02d - (teste)" for an odd minor, "V%d.%02d - (oficial)" for an even one, "Inválida" for
// 255. The high nibble is the major, the low nibble the minor.
std::string TextoVersao(std::uint8_t version);

// "Quinta 14 de Janeiro de 2021  -  08:25:36\n" in the machine's local time.
std::string LocalDateText(std::int64_t moment);

// "Quinta 1 de Janeiro de 1970  -  00:00:00  GMT\n"; the seconds are unsigned, so values from
// 2^31 up are dates from 2038 on.
std::string GmtDateText(std::uint32_t seconds);

// Shown instead of a date when the calendar conversion cannot represent the moment.
inline constexpr std::string_view kInvalidDateText = "Data inválida\n";

}  // namespace travo
