/*
 * Walks a storage path's Record tree and finishes what was left open: AVI files are repaired in
 * place, and temporary MP4 files get their final name once a video packet could be read from them.
 * RecoverRecordFiles drives the walk and decides entry by entry; IsPlayableMp4 is its test for the
 * MP4 files. A file that cannot be finished is logged and the walk goes on.
 */
#include "recording/RecRecovery.h"

#include "foundation/Log.h"
#include "media/AvPtr.h"
#include "media/RepairAviFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool IsPlayableMp4(const std::string& strPath)
{
    AVFormatContext* pRaw = nullptr;
    if (avformat_open_input(&pRaw, strPath.c_str(), nullptr, nullptr) < 0)
        return false;
    // avformat_open_input frees the context itself when it fails, so ownership is taken only after
    // it succeeded.
    AVFormatContextPtr pCtx(pRaw);
    if (avformat_find_stream_info(pCtx.get(), nullptr) < 0)
        return false;
    const int nVideo = av_find_best_stream(pCtx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (nVideo < 0)
        return false;
    AVPacketPtr pPkt = MakePacket();
    for (int n = 0; n < 10000 && av_read_frame(pCtx.get(), pPkt.get()) >= 0; ++n) {
        // Read before the unref, which resets the packet's fields, stream_index included.
        const bool bVideo = pPkt->stream_index == nVideo;
        av_packet_unref(pPkt.get());
        if (bVideo)
            return true;
    }
    return false;
}

int RecoverRecordFiles(const std::string& strStoragePath, const std::set<std::string>& setSkip)
{
    static const std::string TMP = ".mp4.tmp";
    const fs::path root = fs::path(strStoragePath) / "Record";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec)))
        return 0;
    int nRenamed = 0;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        // Links are dropped first because is_directory and is_regular_file look through a link to
        // its target.
        if (it->is_symlink(ec2)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(ec2)) {
            // The path is normalised before the look-up, so setSkip must hold normalised paths
            // too; a hit leaves out the whole subtree.
            if (setSkip.count(it->path().lexically_normal().string()))
                it.disable_recursion_pending();
            continue;
        }
        const std::string strPath = it->path().string();
        if (it->is_regular_file(ec2) && it->path().extension() == ".avi" && AviNeedsRepair(strPath)) {
            const EAviRepair e = RepairAviFile(strPath);
            if (e == EAviRepair::Repaired) {
                WriteLog(LOG_TRACE, "Record recovery: %s left unfinished by an earlier run, index written",
                         strPath.c_str());
                ++nRenamed;
            } else {
                WriteLog(LOG_WARNING, "Record recovery: %s left unfinished by an earlier run cannot be repaired; kept "
                                      "as it is.",
                         strPath.c_str());
            }
            continue;
        }
        // The length test comes first: on a shorter path the subtraction would wrap round.
        if (!it->is_regular_file(ec2) || strPath.size() <= TMP.size() ||
            strPath.compare(strPath.size() - TMP.size(), TMP.size(), TMP) != 0)
            continue;
        if (!IsPlayableMp4(strPath)) {
            WriteLog(LOG_WARNING, "Record recovery: %s left by an earlier run does not play; kept as it is.",
                     strPath.c_str());
            continue;
        }
        // Cutting four characters turns "a.mp4.tmp" into "a.mp4"; if that name is taken,
        // "a_r1.mp4", "a_r2.mp4" and so on are tried, since a rename would replace the existing
        // file.
        std::string strDone = strPath.substr(0, strPath.size() - 4);
        for (int n = 1; fs::exists(strDone, ec2) && n < 1000; ++n)
            strDone = strPath.substr(0, strPath.size() - TMP.size()) + "_r" + std::to_string(n) + ".mp4";
        fs::rename(strPath, strDone, ec2);
        if (ec2) {
            WriteLog(LOG_ERROR, "Record recovery: %s cannot be renamed: %s", strPath.c_str(), ec2.message().c_str());
            continue;
        }
        WriteLog(LOG_TRACE, "Record recovery: %s finished as %s", strPath.c_str(), strDone.c_str());
        ++nRenamed;
    }
    return nRenamed;
}
