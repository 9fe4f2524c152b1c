/*
 * Builds each DownloadError kind with a fixed error code and a Japanese message for the user.
 * httpError stores the HTTP status itself as the code, so status() can hand it back. Every other
 * kind gets its own negative code from -1 to -9. Code -4 is not made here: whisperModelFolder
 * throws it as a plain VorentaError("DownloadError", -4, …) for a bad model name. Each factory
 * returns the error by value, and the caller throws it.
 */
#include "engines/models/DownloadError.h"

namespace vorenta::models {

DownloadError DownloadError::httpError(int status, const std::string& url) {
    // For example, status 404 gives code 404, and status() returns 404 because the kind is
    // httpError.
    return DownloadError(
        Kind::httpError, status,
        "モデルサーバーがエラーを返しました (HTTP " + std::to_string(status) + "): " + url);
}

DownloadError DownloadError::manifestDecodingFailed(const std::string& url,
                                                    const std::string& detail) {
    std::string text = "モデルのファイル一覧を読み取れません: " + url;
    // An empty detail adds nothing, so the message ends with the url and never with empty
    // parentheses.
    if (!detail.empty()) text += " (" + detail + ")";
    return DownloadError(Kind::manifestDecodingFailed, -1, text);
}

DownloadError DownloadError::unsafeManifestEntry(const std::string& entry) {
    return DownloadError(
        Kind::unsafeManifestEntry, -2,
        "モデルのファイル一覧に不正なパスがあるため、ダウンロードを中止しました: \"" + entry +
            "\"");
}

DownloadError DownloadError::serverNotConfigured() {
    return DownloadError(Kind::serverNotConfigured, -3,
                         "モデルサーバーが設定されていません。環境変数 VORENTA_MODEL_SERVER "
                         "にサーバーのアドレスを指定してください。");
}

DownloadError DownloadError::checksumMismatch(const std::string& entry, const std::string& expected,
                                              const std::string& actual) {
    // The expected and actual digests go into the text exactly as passed, so the message shows
    // both values side by side.
    return DownloadError(Kind::checksumMismatch, -5,
                         "ダウンロードしたファイルが壊れています（SHA-256 が一致しません）: " +
                             entry + " (期待値 " + expected + "、実際 " + actual + ")");
}

DownloadError DownloadError::cancelled() {
    return DownloadError(Kind::cancelled, -6, "ダウンロードを中止しました");
}

DownloadError DownloadError::busy(const std::string& folder) {
    return DownloadError(Kind::busy, -7, "同じモデルを別のダウンロードが取得中です: " + folder);
}

DownloadError DownloadError::unknownModel(const std::string& name) {
    return DownloadError(Kind::unknownModel, -8,
                         "モデル \"" + name +
                             "\" は既定の取得元にありません。環境変数 VORENTA_MODEL_SERVER "
                             "にモデルサーバーを指定するか、vorenta-cli models import "
                             "で手元のファイルを取り込んでください。");
}

DownloadError DownloadError::invalidSource(const std::string& what, const std::string& address) {
    return DownloadError(Kind::invalidSource, -9,
                         what + " \"" + address +
                             "\" を使えません。http://、https:// または file:/// "
                             "で始まるアドレスを指定してください。");
}

}  // namespace vorenta::models
