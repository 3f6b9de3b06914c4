#include "media/RepairAviFile.h"

#include "media/AviBytes.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

using namespace avi;

namespace {

struct FileCloser {
    void operator()(FILE* p) const { std::fclose(p); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Offset of the first byte after "LIST <size> movi" in the header, or 0
// when the file does not start like an AVI of ours.
uint32_t MoviDataOffset(FILE* fp, uint64_t nFileSize)
{
    unsigned char head[12];
    if (std::fseek(fp, 0, SEEK_SET) != 0 || std::fread(head, 1, 12, fp) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0)
        return 0;
    uint64_t at = 12;
    // A few top-level chunks (hdrl, JUNK, INFO, filler) precede movi.
    for (int n = 0; n < 16 && at + 12 <= nFileSize; ++n) {
        unsigned char c[12];
        if (std::fseek(fp, static_cast<long>(at), SEEK_SET) != 0 || std::fread(c, 1, 12, fp) != 12)
            return 0;
        if (std::memcmp(c, "LIST", 4) == 0 && std::memcmp(c + 8, "movi", 4) == 0)
            return at + 12 <= UINT32_MAX ? static_cast<uint32_t>(at + 12) : 0;
        at += 8 + ((uint64_t(Get32(c + 4)) + 1) & ~uint64_t(1));
    }
    return 0;
}

bool HasStartCode(const unsigned char* p, size_t i) { return p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1; }

// Whether a video chunk's frame can start playback: an H.264 IDR picture
// or parameter set, an H.265 random-access picture or parameter set, an
// MPEG-4 intra VOP or VOL header.
bool IsKeyFrame(uint32_t nHandler, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i + 4 < n; ++i) {
        if (!HasStartCode(p, i))
            continue;
        const unsigned char b = p[i + 3];
        if (nHandler == FourCC("H264")) {
            const int t = b & 0x1F;
            if (t == 5 || t == 7)
                return true;
        } else if (nHandler == FourCC("H265")) {
            const int t = (b >> 1) & 0x3F;
            if ((t >= 16 && t <= 21) || (t >= 32 && t <= 34))
                return true;
        } else {
            if (b == 0x20 || (b == 0xB6 && (p[i + 4] >> 6) == 0))
                return true;
        }
    }
    return false;
}

EAviRepair WriteIndexAndHeader(const std::string& strPath, std::vector<unsigned char>& header, uint32_t nMovi,
                               uint64_t at, const std::vector<unsigned char>& index, uint32_t nVideo);

} // namespace

bool AviNeedsRepair(const std::string& strPath)
{
    std::error_code ec;
    const uint64_t nSize = std::filesystem::file_size(strPath, ec);
    if (ec)
        return false;
    FilePtr fp(std::fopen(strPath.c_str(), "rb"));
    unsigned char head[12];
    if (!fp || std::fread(head, 1, 12, fp.get()) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0)
        return false;
    return Get32(head + 4) == 0 || uint64_t(Get32(head + 4)) + 8 != nSize;
}

EAviRepair RepairAviFile(const std::string& strPath)
{
    std::error_code ec;
    const uint64_t nSize = std::filesystem::file_size(strPath, ec);
    if (ec)
        return EAviRepair::Failed;
    if (!AviNeedsRepair(strPath))
        return std::filesystem::exists(strPath, ec) ? EAviRepair::Whole : EAviRepair::Failed;
    FilePtr fp(std::fopen(strPath.c_str(), "r+b"));
    if (!fp)
        return EAviRepair::Failed;
    const uint32_t nMovi = MoviDataOffset(fp.get(), nSize);
    if (nMovi == 0 || nMovi > nSize || nMovi < 200)
        return EAviRepair::NotAvi;
    std::vector<unsigned char> header(nMovi);
    if (std::fseek(fp.get(), 0, SEEK_SET) != 0 || std::fread(header.data(), 1, nMovi, fp.get()) != nMovi)
        return EAviRepair::Failed;
    const uint32_t nHandler = Get32(header.data() + 112);

    // Every whole chunk of ours, in file order; the first that is cut or
    // not ours ends the record.
    std::vector<unsigned char> index;
    uint64_t at = nMovi;
    uint32_t nVideo = 0;
    std::vector<unsigned char> data;
    while (at + 8 <= nSize) {
        unsigned char c[8];
        if (std::fseek(fp.get(), static_cast<long>(at), SEEK_SET) != 0 || std::fread(c, 1, 8, fp.get()) != 8)
            break;
        const uint32_t nTag = Get32(c);
        const uint32_t nLen = Get32(c + 4);
        if ((nTag != TAG_00DC && nTag != TAG_01WB) || at + 8 + nLen > nSize)
            break;
        uint32_t nFlags = AVIIF_KEYFRAME;
        if (nTag == TAG_00DC) {
            data.resize(nLen);
            if (std::fread(data.data(), 1, nLen, fp.get()) != nLen)
                break;
            nFlags = nVideo == 0 || IsKeyFrame(nHandler, data.data(), nLen) ? AVIIF_KEYFRAME : 0;
            ++nVideo;
        }
        unsigned char e[16];
        Put32(e, nTag);
        Put32(e + 4, nFlags);
        Put32(e + 8, static_cast<uint32_t>(at - nMovi + 4)); // from the "movi" code, as the writer does
        Put32(e + 12, nLen);
        index.insert(index.end(), e, e + 16);
        at += 8 + nLen;
    }
    // What follows the last whole chunk goes; movi is padded to four bytes
    // as the writer pads it, then the index. On a full disk the index may
    // not fit: the last chunks then make room for it.
    fp.reset();
    for (int nTry = 0;; ++nTry) {
        const EAviRepair e = WriteIndexAndHeader(strPath, header, nMovi, at, index, nVideo);
        if (e != EAviRepair::Failed || nTry == 8 || index.size() < 32)
            return e;
        const uint64_t nNeed = index.size() + 8 + 3 + 65536;
        uint64_t nFreed = 0;
        while (index.size() >= 32 && nFreed < nNeed) {
            const unsigned char* pLast = index.data() + index.size() - 16;
            const uint64_t nChunk = 8 + uint64_t(Get32(pLast + 12));
            if (Get32(pLast) == TAG_00DC)
                --nVideo;
            nFreed += nChunk + 16;
            at -= nChunk;
            index.resize(index.size() - 16);
        }
        std::filesystem::resize_file(strPath, at, ec);
    }
}

namespace {

// Unbuffered, so that a write the disk refuses fails at once and leaves
// nothing behind in a buffer.
EAviRepair WriteIndexAndHeader(const std::string& strPath, std::vector<unsigned char>& header, uint32_t nMovi,
                               uint64_t at, const std::vector<unsigned char>& index, uint32_t nVideo)
{
    std::error_code ec;
    FilePtr pFile(std::fopen(strPath.c_str(), "r+b"));
    if (!pFile)
        return EAviRepair::Failed;
    FILE* fp = pFile.get();
    std::setvbuf(fp, nullptr, _IONBF, 0);
    uint64_t nMoviLen = at - nMovi;
    const uint32_t nFill = static_cast<uint32_t>((4 - nMoviLen % 4) % 4);
    std::vector<unsigned char> tail(nFill, 0xFF);
    if (!index.empty()) {
        unsigned char h[8];
        PutTag(h, "idx1");
        Put32(h + 4, static_cast<uint32_t>(index.size()));
        tail.insert(tail.end(), h, h + 8);
        tail.insert(tail.end(), index.begin(), index.end());
    }
    nMoviLen += nFill;
    const uint64_t nNewSize = nMovi + nMoviLen + (index.empty() ? 0 : 8 + index.size());
    if (nNewSize - 8 > UINT32_MAX)
        return EAviRepair::Failed;
    Put32(header.data() + 4, static_cast<uint32_t>(nNewSize - 8));
    Put32(header.data() + nMovi - 8, static_cast<uint32_t>(nMoviLen + 4));
    Put32(header.data() + 48, nVideo);  // avih: total frames
    Put32(header.data() + 140, nVideo); // video strh: length
    if (std::fseek(fp, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fwrite(tail.data(), 1, tail.size(), fp) != tail.size() || std::fflush(fp) != 0)
        return EAviRepair::Failed;
    std::filesystem::resize_file(strPath, nNewSize, ec);
    if (ec || std::fseek(fp, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), fp) != header.size() ||
        std::fflush(fp) != 0 || std::fclose(pFile.release()) != 0)
        return EAviRepair::Failed;
    return EAviRepair::Repaired;
}

} // namespace
