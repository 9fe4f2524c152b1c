#include "engines/models/DownloadError.h"

namespace vorenta::models {

DownloadError DownloadError::httpError(int status, const std::string& url) {
    return DownloadError(
        Kind::httpError, status,
        "モデルサーバーがエラーを返しました (HTTP " + std::to_string(status) + "): " + url);
}

DownloadError DownloadError::manifestDecodingFailed(const std::string& url,
                                                    const std::string& detail) {
    std::string text = "モデルのファイル一覧を読み取れません: " + url;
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

}  // namespace vorenta::models
