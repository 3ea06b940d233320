/*
 * Formats model names, firmware versions and dates for display. Model names come from a 256-entry
 * index built at compile time from the sparse kModelNames table, so NomeModelo is a single array
 * lookup. Local and GMT dates both go through the calendar conversions and then one formatter with
 * Portuguese weekday and month names.
 */
#include "connection/DisplayTexts.h"

#include <array>
#include <cstdio>
#include "clock/CalendarTime.h"

namespace travo {
namespace {

// One named model code; the table lists only codes that have a name.
struct ModelName {
    std::uint8_t code;
    std::string_view name;
};

// Codes without a name: 0, 9, 20, 39, 42, 43, 51, 56, 64 and 67 to 255.
constexpr std::array<ModelName, 58> kModelNames = {{
    {1, "TRAVO-BASIC"},      {2, "TRAVO-PLUS"},        {3, "TRAVO-PRO"},
    {4, "TRAVO-LITE"},       {5, "TRAVO-FROTA"},       {6, "TRAVO-MOTO"},
    {7, "TRAVO-CARGO"},      {8, "TRAVO-TRUCK"},       {10, "TRAVO-BUS"},
    {11, "TRAVO-AGRO"},      {12, "TRAVO-SAT"},        {13, "TRAVO-SAT PLUS"},
    {14, "TRAVO-3G"},        {15, "TRAVO-3G PLUS"},    {16, "TRAVO-4G"},
    {17, "TRAVO-4G PLUS"},   {18, "TRAVO-CAN"},        {19, "TRAVO-FROTA"},
    {21, "TRAVO-MINI"},      {22, "TRAVO-MINI PLUS"},  {23, "TRAVO-NANO"},
    {24, "TRAVO-NANO PLUS"}, {25, "TRAVO-SOLAR"},      {26, "TRAVO-PORTATIL"},
    {27, "TRAVO-ISCA"},      {28, "TRAVO-ISCA PLUS"},  {29, "TRAVO-PET"},
    {30, "TRAVO-PESSOAL"},   {31, "TRAVO-MAQUINA"},    {32, "TRAVO-TRATOR"},
    {33, "TRAVO-BAU"},       {34, "TRAVO-REBOQUE"},    {35, "TRAVO-CONTAINER"},
    {36, "TRAVO-TANQUE"},    {37, "TRAVO-VAN"},        {38, "TRAVO-TAXI"},
    {40, "TRAVO-BLOQ"},      {41, "TRAVO-BLOQ PLUS"},  {44, "TRAVO-RF"},
    {45, "TRAVO-RF PLUS"},   {46, "TRAVO-LORA"},       {47, "TRAVO-BLE"},
    {48, "TRAVO-WIFI"},      {49, "TRAVO-DUAL"},       {50, "TRAVO-DUAL PLUS"},
    {52, "TRAVO-CAM"},       {53, "TRAVO-VOZ"},        {54, "TRAVO-TELEMETRIA"},
    {55, "TRAVO-RS232"},     {57, "TRAVO-MICRO LITE"}, {58, "TRAVO-MICRO PLUS"},
    {59, "TRAVO-MICRO 3G"},  {60, "TRAVO-MICRO 4G"},   {61, "TRAVO-MICRO"},
    {62, "TRAVO-MICRO CAN"}, {63, "TRAVO-MICRO SAT"},  {65, "TRAVO-X"},
    {66, "TRAVO-X PLUS"},
}};

// Each code without an entry stays an empty view, which NomeModelo turns into "Erro Modelo". A
// code listed twice keeps its later name.
constexpr std::array<std::string_view, 256> MakeModelIndex() {
    std::array<std::string_view, 256> index{};
    for (const auto& entry : kModelNames) {
        index[entry.code] = entry.name;
    }
    return index;
}

constexpr auto kModelIndex = MakeModelIndex();

constexpr std::array<const char*, 7> kWeekdays = {"Domingo", "Segunda", "Terça", "Quarta",
                                                  "Quinta",  "Sexta",   "Sábado"};

// "Fevereio" is how the tool has always written February.
constexpr std::array<const char*, 12> kMonths = {"Janeiro",  "Fevereio", "Março",    "Abril",
                                                 "Maio",     "Junho",    "Julho",    "Agosto",
                                                 "Setembro", "Outubro",  "Novembro", "Dezembro"};

// Weekday and month are range-checked before they index the name arrays, and the invalid-date text
// is returned otherwise. The year is widened before adding 1900 so the sum cannot overflow int.
std::string FormatDate(const std::tm& tm, const char* suffix) {
    if (tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) {
        return std::string(kInvalidDateText);
    }
    char text[256];
    // Hours, minutes and seconds are padded to two digits, but the day is not. The suffix goes
    // before the final line break, and snprintf truncates anything beyond 255 characters.
    std::snprintf(text, sizeof text, "%s %d de %s de %lld  -  %.2d:%.2d:%.2d%s\n",
                  kWeekdays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                  static_cast<long long>(tm.tm_year) + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  suffix);
    return text;
}

}  // namespace

std::string_view NomeModelo(std::uint8_t model) {
    // A uint8_t code always falls within the 256 entries, so no bounds check is needed.
    const std::string_view name = kModelIndex[model];
    return name.empty() ? std::string_view("Erro Modelo") : name;
}

std::string TextoVersao(std::uint8_t version) {
    // 255 is tested before the nibble split. Otherwise 0x12 gives major 1, minor 2, "V1.02 -
    // (oficial)", and 0x13 gives "V1.03 - (teste)".
    if (version == 255) {
        return "Inválida";
    }
    const int major = version >> 4;
    const int minor = version & 0x0F;
    char text[32];
    std::snprintf(text, sizeof text,
                  (minor % 2 != 0) ? "V%d.%02d - (teste)" : "V%d.%02d - (oficial)", major, minor);
    return text;
}

std::string LocalDateText(std::int64_t moment) {
    std::tm tm{};
    // A moment the conversion rejects gives the invalid-date text instead of a partial date.
    if (!ToLocalCalendar(moment, tm)) {
        return std::string(kInvalidDateText);
    }
    return FormatDate(tm, "");
}

std::string GmtDateText(std::uint32_t seconds) {
    std::tm tm{};
    // The unsigned seconds go to the UTC conversion unchanged, so they never become negative.
    if (!ToUtcCalendar(seconds, tm)) {
        return std::string(kInvalidDateText);
    }
    return FormatDate(tm, "  GMT");
}

}  // namespace travo
