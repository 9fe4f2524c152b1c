/*
 * Maps an errno value from a failed file operation to a short Japanese reason for the user.
 * Related codes share one text: ENOSPC with EDQUOT, EACCES with EPERM, and EMFILE with ENFILE.
 */
#include "platform/FileErrors.h"

#include <cerrno>
#include <cstring>

namespace vorenta {

std::string fileErrorReason(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return "ディスクの空き容量が足りません";
        case EROFS:
            return "読み取り専用の場所です";
        case EACCES:
        case EPERM:
            return "書き込む権限がありません";
        case ENOENT:
            return "保存先のフォルダーがありません";
        case ENOTDIR:
            return "保存先の途中にフォルダーではないファイルがあります";
        case EISDIR:
            return "同じ名前のフォルダーがあります";
        case ENAMETOOLONG:
            return "名前が長すぎます";
        case ELOOP:
            return "シンボリックリンクが循環しています";
        case EIO:
            return "ディスクの入出力エラーです";
        case EFBIG:
            return "ファイルが大きすぎます";
        case EMFILE:
        case ENFILE:
            return "開いているファイルが多すぎます";
        case EXDEV:
            return "別のディスクをまたいで置き換えられません";
        default: {
            char buf[256];
            // The GNU strerror_r returns the text, which may or may not live in `buf`.
            const char* text = strerror_r(err, buf, sizeof buf);
            // An unlisted code gets the C library's wording followed by the decimal code. A null
            // text is replaced by the fallback words, so the result is never empty.
            return std::string(text ? text : "不明なエラー") + " (errno " + std::to_string(err) +
                   ")";
        }
    }
}

}  // namespace vorenta
