/*
 * Maps a model file read-only and parses it front to back through Reader, whose every read is
 * bounds-checked and throws truncated when the file runs short. The hyper-parameters and mel
 * filters are checked and copied, the vocabulary is copied into strings, and each tensor becomes a
 * GgmlTensor whose data pointer points into the mapping. Those pointers, and the references find
 * and require return, stay valid only while the GgmlModelFile lives, because its destructor unmaps
 * the file.
 */
#include "engines/whisper/GgmlModelFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;

// Bounds-checked little-endian reader over the mapping; any read past the end is a truncated
// file.
class Reader {
public:
    Reader(const uint8_t* p, size_t size, const std::string& file)
        : p_(p), size_(size), file_(file) {}
    size_t offset() const { return off_; }
    bool atEnd() const { return off_ == size_; }
    // Tested as n > size_ - off_ rather than off_ + n > size_: off_ never exceeds size_, so the
    // subtraction cannot wrap, while a huge n could overflow the sum.
    const uint8_t* take(size_t n) {
        if (n > size_ - off_)
            throw WhisperError(WhisperErrorCode::truncated,
                               "Whisper モデルファイルが途中で切れています: " + file_);
        const uint8_t* r = p_ + off_;
        off_ += n;
        return r;
    }
    // Copied with memcpy because offsets in the file carry no alignment; the bytes are taken in
    // host order.
    int32_t i32() {
        int32_t v;
        std::memcpy(&v, take(4), 4);
        return v;
    }

private:
    const uint8_t* p_;
    size_t size_;
    size_t off_ = 0;
    std::string file_;
};

[[noreturn]] void notGgml(const std::string& file, const std::string& why) {
    throw WhisperError(WhisperErrorCode::notGgml,
                       "Whisper モデルファイルの形式が正しくありません（" + why + "）: " + file);
}

}  // namespace

std::unique_ptr<GgmlModelFile> GgmlModelFile::open(const std::filesystem::path& file) {
    const std::string name = file.string();
    // O_CLOEXEC keeps the descriptor out of processes started by exec.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw WhisperError(WhisperErrorCode::cannotOpen,
                           "Whisper モデルファイルを開けません: " + name);
    struct stat st {};
    // Anything but a regular file is reported as cannot open, like a failed fstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw WhisperError(WhisperErrorCode::cannotOpen,
                           "Whisper モデルファイルを開けません: " + name);
    }
    // Owned from here on, so any throw after the mapping is made runs the destructor and unmaps
    // it; before that base_ is null and the destructor does nothing.
    std::unique_ptr<GgmlModelFile> m(new GgmlModelFile());
    m->path_ = file;
    m->size_ = static_cast<size_t>(st.st_size);
    // mmap rejects a zero length, so an empty file is not mapped; base_ stays null and the size
    // check below reports it as not ggml.
    if (m->size_ > 0) {
        // The descriptor is closed right after this; the mapping stays usable without it.
        void* p = ::mmap(nullptr, m->size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            throw WhisperError(WhisperErrorCode::cannotOpen,
                               "Whisper モデルファイルを読み込めません: " + name);
        }
        m->base_ = static_cast<const uint8_t*>(p);
    }
    ::close(fd);

    if (m->size_ < 4) notGgml(name, "ggml 形式ではありません");
    Reader r(m->base_, m->size_, name);
    uint32_t magic;
    std::memcpy(&magic, r.take(4), 4);
    if (magic != kMagic) notGgml(name, "ggml 形式ではありません");

    WhisperHyperParameters& h = m->hyper_;
    // The order of this list is the order of the fields in the file; reordering it would shift
    // every value.
    for (int32_t* f : {&h.nVocab, &h.nAudioCtx, &h.nAudioState, &h.nAudioHead, &h.nAudioLayer,
                       &h.nTextCtx, &h.nTextState, &h.nTextHead, &h.nTextLayer, &h.nMels, &h.ftype})
        *f = r.i32();
    if (h.nVocab < 51864 || h.nVocab > 51866)
        notGgml(name, "語彙数 " + std::to_string(h.nVocab) + " は Whisper のものではありません");
    if (h.nMels != 80 && h.nMels != 128)
        notGgml(name, "メル帯域数 " + std::to_string(h.nMels) + " に対応していません");
    // Each size must be 1 to 65536; the head counts being positive is what makes the remainders on
    // the next check defined.
    for (int32_t v : {h.nAudioCtx, h.nAudioState, h.nAudioHead, h.nAudioLayer, h.nTextCtx,
                      h.nTextState, h.nTextHead, h.nTextLayer})
        if (v <= 0 || v > 65536) notGgml(name, "ハイパーパラメータが不正です");
    if (h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0)
        notGgml(name, "ヘッド数が次元数を割り切りません");

    m->melCount_ = r.i32();
    m->melFftBins_ = r.i32();
    // The filter rows must equal nMels and have 1 to 4096 bins each.
    if (m->melCount_ != h.nMels || m->melFftBins_ <= 0 || m->melFftBins_ > 4096)
        notGgml(name, "メルフィルタの大きさが不正です");
    // At most 128 × 4096 = 524288 floats, so neither product overflows; 80 bands × 201 bins gives
    // 16080 floats, 64320 bytes.
    const size_t filterCount = static_cast<size_t>(m->melCount_) * m->melFftBins_;
    m->melFilters_.resize(filterCount);
    std::memcpy(m->melFilters_.data(), r.take(filterCount * 4), filterCount * 4);

    const int32_t vocabCount = r.i32();
    // A count below nVocab is allowed, so vocabulary() can hold fewer strings than nVocab.
    if (vocabCount < 0 || vocabCount > h.nVocab) notGgml(name, "語彙の数が不正です");
    m->vocabulary_.reserve(static_cast<size_t>(vocabCount));
    for (int32_t i = 0; i < vocabCount; ++i) {
        const int32_t len = r.i32();
        if (len < 0 || len > 1024) notGgml(name, "語彙の長さが不正です");
        const uint8_t* b = r.take(static_cast<size_t>(len));
        m->vocabulary_.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(len));
    }

    // The tensor list ends exactly at end of file; a partial header or short data throws truncated
    // from the Reader.
    while (!r.atEnd()) {
        GgmlTensor t;
        t.nDims = r.i32();
        const int32_t nameLen = r.i32();
        const int32_t type = r.i32();
        if (t.nDims < 1 || t.nDims > 4 || nameLen <= 0 || nameLen > 256)
            notGgml(name, "テンソルの見出しが不正です");
        for (int d = 0; d < t.nDims; ++d) {
            t.ne[static_cast<size_t>(d)] = r.i32();
            if (t.ne[static_cast<size_t>(d)] <= 0) notGgml(name, "テンソルの大きさが不正です");
        }
        const uint8_t* n = r.take(static_cast<size_t>(nameLen));
        t.name.assign(reinterpret_cast<const char*>(n), static_cast<size_t>(nameLen));
        if (!isKnownGgmlType(type))
            throw WhisperError(WhisperErrorCode::unknownTensorType,
                               "Whisper モデルに未対応のテンソル型 (" + std::to_string(type) +
                                   ") があります: " + t.name);
        t.type = static_cast<GgmlType>(type);
        // Rows must be whole blocks so that rowBytes and the kernels, which step in 32-value
        // blocks, cover every value: q8_0 with ne[0] = 384 is 12 blocks and passes, ne[0] = 100
        // fails.
        if (t.ne[0] % ggmlBlockElements(t.type) != 0)
            throw WhisperError(WhisperErrorCode::misshapedTensor,
                               "Whisper モデルのテンソル " + t.name + " の形が正しくありません");
        const int64_t elements = t.elements();
        if (elements > (int64_t{1} << 34)) notGgml(name, "テンソルの大きさが不正です");
        // Example: q4_0 with extents 384 × 384 has 147456 elements, 4608 blocks of 18 bytes, 82944
        // bytes.
        t.bytes =
            static_cast<size_t>(elements / ggmlBlockElements(t.type) * ggmlBlockBytes(t.type));
        t.data = r.take(t.bytes);
        // A later tensor with the same name replaces the earlier one in the map.
        m->tensors_[t.name] = t;
    }
    return m;
}

GgmlModelFile::~GgmlModelFile() {
    if (base_) ::munmap(const_cast<uint8_t*>(base_), size_);
}

const GgmlTensor* GgmlModelFile::find(const std::string& name) const {
    auto it = tensors_.find(name);
    return it == tensors_.end() ? nullptr : &it->second;
}

const GgmlTensor& GgmlModelFile::require(const std::string& name,
                                         std::vector<int64_t> extents) const {
    const GgmlTensor* t = find(name);
    if (!t)
        throw WhisperError(WhisperErrorCode::missingTensor,
                           "Whisper モデルにテンソル " + name + " がありません");
    // Padded to four with 1, so {384} matches ne {384, 1, 1, 1}; all four extents must then match
    // exactly.
    extents.resize(4, 1);
    for (size_t i = 0; i < 4; ++i)
        if (t->ne[i] != extents[i])
            throw WhisperError(WhisperErrorCode::misshapedTensor,
                               "Whisper モデルのテンソル " + name + " の形が正しくありません");
    return *t;
}

}  // namespace vorenta::whisper
