/*
 * Turns a write failure into the short Portuguese text shown after a file's name, and maps the C
 * library's errno values onto the platform-independent causes.
 */
#include "files/WriteFailure.h"

#include <cerrno>
#include <cstring>

namespace travo {

// Each cause with a fixed meaning gets fixed text. None and Other fall through to the system's own
// words, or to the generic text when there are none. For example, errno 0 maps to Other with no
// text, which gives "erro de escrita".
std::string WriteFailureText(const WriteFailure& failure) {
    switch (failure.cause) {
        case WriteCause::Folder:
            return "é uma pasta";
        case WriteCause::NotRegular:
            return "não é um arquivo comum";
        case WriteCause::FolderMissing:
            return "a pasta não existe";
        case WriteCause::FolderRefuses:
            return "não é possível criar arquivos nesta pasta";
        case WriteCause::NoPermission:
            return "sem permissão de escrita";
        case WriteCause::ReadOnlyDisk:
            return "disco somente leitura";
        case WriteCause::DiskFull:
            return "disco cheio";
        case WriteCause::TooLarge:
            return "arquivo grande demais para o disco";
        case WriteCause::Closed:
            return "a saída está fechada";
        case WriteCause::InUse:
            return "o arquivo está aberto em outro programa";
        case WriteCause::None:
        case WriteCause::Other:
            break;
    }
    return failure.systemText.empty() ? "erro de escrita" : failure.systemText;
}

// Folder, NotRegular, FolderMissing, FolderRefuses and InUse never come from this mapping. Only
// the causes listed here can result, and any unknown value becomes Other.
WriteFailure WriteFailureFromErrno(int cause) {
    switch (cause) {
        case EACCES:
        case EPERM:
            return {WriteCause::NoPermission, {}};
        case EROFS:
            return {WriteCause::ReadOnlyDisk, {}};
        case ENOSPC:
            return {WriteCause::DiskFull, {}};
        case EFBIG:
            return {WriteCause::TooLarge, {}};
        case EBADF:
        case EPIPE:  // the reader of a pipe went away
            return {WriteCause::Closed, {}};
        // Zero carries no cause, so no system text is kept and WriteFailureText shows the generic
        // text.
        case 0:
            return {WriteCause::Other, {}};
        default:
            // The strerror text is copied into systemText at once, so a later strerror call cannot
            // change it.
            return {WriteCause::Other, std::strerror(cause)};
    }
}

}  // namespace travo
