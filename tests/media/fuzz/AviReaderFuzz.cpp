// Fuzz entry for CReadAviFile: the bytes become a file, which is opened,
// read to the end, sought second by second and described. Built with
// libFuzzer when clang is present, and replayed over the committed corpus
// by a normal test program under the sanitizers.
#include "media/ReadAviFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // An in-memory file keeps the fuzzer off the disk.
    const int fd = memfd_create("avi-fuzz", 0);
    if (fd < 0)
        return 0;
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = write(fd, pData + nDone, nSize - nDone);
        if (n <= 0)
            break;
        nDone += size_t(n);
    }
    const std::string strPath = "/proc/self/fd/" + std::to_string(fd);
    static std::vector<unsigned char> buf(AVI_MAX_FRAME);
    CReadAviFile r;
    if (r.Open(strPath.c_str()) == 1) {
        int nKind = 0, bVideo = 0, bKey = 0;
        _VIDEO_PARAM vp{};
        _AUDIO_PARAM ap{};
        r.GetMediaParam(&nKind, &vp, &ap);
        for (int i = 0; i < 10000 && r.ReadFrame(buf.data(), int(buf.size()), &bVideo, &bKey) > 0; ++i)
            r.GetPlayRatio();
        const uint32_t nSeconds = r.GetTotalSeconds();
        for (uint32_t s = 0; s < nSeconds && s < 200; ++s) {
            r.SeekToSecond(int(s));
            r.GetCurSecond();
            r.ReadFrame(buf.data(), int(buf.size()), &bVideo, &bKey);
            r.SeekNextSecond();
        }
    }
    r.Close();
    close(fd);
    return 0;
}
