// The cloud login's reply of a 2,000-device account (about 2 MiB) turned
// into device records, against TinyXML's parse of the same text alone in
// the same run (goal: under 200 ms and within 1.5 times the parse).
#include "shell/CloudReply.h"

#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <string>

namespace {

// Built once, on the first call, and then handed out by reference, so both benchmarks parse
// exactly the same bytes.
const std::string& Reply()
{
    static const std::string s = [] {
        std::string r = "<xml><err>0</err><msg>ok</msg><ip>203.0.113.7</ip><p2pserver>p2p.example.com:8000"
                        "</p2pserver><relaysvrlist>relay1.example.com;relay2.example.com</relaysvrlist>";
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            const bool bNvr = i % 10 == 0;
            // The devreginfo content is escaped, so the outer parse sees it as text, not as child
            // elements. The note is padding: 2,000 times 560 characters make about 1.1 of the
            // reply's roughly 2 MB.
            r += "<ls><DevID>" + std::to_string(100000 + i) + "</DevID><devsn>SN" + n +
                 "</devsn><devname>\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba" + n + "</devname><devtype>" +
                 (bNvr ? "200" : "100") + "</devtype><devip>" + (i % 3 ? "198.51.100.9" : "203.0.113.7") +
                 "</devip><devwebport>80</devwebport><devptzport>5000</devptzport><devvideoport>554</devvideoport>"
                 "<devisonline>1</devisonline><devloginuser>admin</devloginuser><devloginpass>pass" +
                 n + "</devloginpass><devchannelcount>" + (bNvr ? "4" : "0") +
                 "</devchannelcount><devchannelstate>1010</devchannelstate><devreginfo>&lt;r&gt;&lt;network&gt;"
                 "&lt;ip&gt;192.168.1." +
                 std::to_string(i % 250) +
                 "&lt;/ip&gt;&lt;web&gt;80&lt;/web&gt;&lt;ptz&gt;5000&lt;/ptz&gt;&lt;video&gt;554&lt;/video&gt;"
                 "&lt;ph&gt;0&lt;/ph&gt;&lt;/network&gt;&lt;/r&gt;</devreginfo><note>" +
                 std::string(560, 'x') + "</note></ls>";
        }
        return r + "</xml>";
    }();
    return s;
}

// The document lives inside the loop, so building and freeing its nodes are both timed, as the
// reply object's lifetime is in the other benchmark.
void BM_TinyXmlParseAlone(benchmark::State& state)
{
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(Reply().c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
    state.counters["bytes"] = static_cast<double>(Reply().size());
}
BENCHMARK(BM_TinyXmlParseAlone)->Unit(benchmark::kMillisecond);

void BM_CloudLoginReplyToRecords(benchmark::State& state)
{
    // Kept outside the loop because each reply dies with its iteration; the counter exposes a fast
    // time that came from an empty list.
    size_t nRecords = 0;
    for (auto _ : state) {
        CCloudLoginReply reply;
        ParseCloudLoginReply(Reply(), "", "cloud.example.com", reply);
        nRecords = reply.lstDevices.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["records"] = static_cast<double>(nRecords);
}
BENCHMARK(BM_CloudLoginReplyToRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
