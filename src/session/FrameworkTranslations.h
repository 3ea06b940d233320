#pragma once

// The framework's own texts in Portuguese (Brazil), installed once by every program that shows
// them: the buttons and dialogs of the windows ("Sim", "Não", "Salvar como") and the JSON
// reader's error texts ("valor inválido" for "illegal value"), which the windows and travo-cli
// show when a profile cannot be read.
namespace travo {

// Loads them from the system's Qt translations; false when they are not installed.
bool InstallFrameworkTranslations();

}  // namespace travo
