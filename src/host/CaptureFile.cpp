#include "host/CaptureFile.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CaptureFile::Handles {
    pcap_t* mpPcap = nullptr;
    pcap_dumper_t* mpDumper = nullptr;
    // The read stream's buffer: the C library takes a size only with a
    // buffer given. Freed only after the stream is closed.
    std::unique_ptr<char[]> mpReadBuffer;
};

namespace {

constexpr uint32_t kSnapLength = 65535;

// libpcap and the libraries it pulls in (dbus, systemd, gcrypt ...) cost
// more to load than a tool needs for a whole copy between recordings: it is
// loaded at the first capture opened, not at every start.
struct Pcap {
    // decltype only takes the type from the header and does not use the function, so these members
    // create no link-time need for libpcap.
    decltype(&pcap_fopen_offline_with_tstamp_precision) mOpenOffline = nullptr;
    decltype(&pcap_open_dead_with_tstamp_precision) mOpenDead = nullptr;
    decltype(&pcap_datalink) mDatalink = nullptr;
    decltype(&pcap_next_ex) mNextEx = nullptr;
    decltype(&pcap_geterr) mGeterr = nullptr;
    decltype(&pcap_close) mClose = nullptr;
    decltype(&pcap_dump_fopen) mDumpFopen = nullptr;
    decltype(&pcap_dump) mDump = nullptr;
    decltype(&pcap_dump_file) mDumpFile = nullptr;
    decltype(&pcap_dump_ftell) mDumpFtell = nullptr;
    decltype(&pcap_dump_close) mDumpClose = nullptr;
};

std::mutex sPcapLock;
std::string sPcapName = CaptureFile::DEFAULT_LIBRARY; // under sPcapLock
// Written once, under the lock and before the flag is set; from then on it is only read.
Pcap sPcap;                                           // set once loaded
bool sbPcapLoaded = false;                            // under sPcapLock

// Function is deduced from the member passed in, so each symbol is cast to the type its table
// entry has.
template <typename Function>
bool Bind(void* apLibrary, const char* apszName, Function* apFunction)
{
    *apFunction = reinterpret_cast<Function>(dlsym(apLibrary, apszName));
    // False stops the caller's && chain at the first missing symbol, so dlerror still speaks of
    // that one.
    return *apFunction != nullptr;
}

// The library's functions, loaded at the first call; null with a reason
// in *apError when it cannot be loaded.
const Pcap* LoadPcap(std::string* apError)
{
    // Held during the whole load, so two threads opening their first captures do not both fill the
    // table.
    std::lock_guard<std::mutex> lGuard(sPcapLock);
    if (sbPcapLoaded)
        return &sPcap;
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving other libraries.
    void* lpLibrary = dlopen(sPcapName.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* lpszWhy = lpLibrary == nullptr ? dlerror() : nullptr;
    // Filled locally and copied to sPcap only when complete, so a library lacking one function
    // leaves the shared table untouched.
    Pcap lPcap;
    if (lpLibrary != nullptr &&
        !(Bind(lpLibrary, "pcap_fopen_offline_with_tstamp_precision", &lPcap.mOpenOffline) &&
          Bind(lpLibrary, "pcap_open_dead_with_tstamp_precision", &lPcap.mOpenDead) &&
          Bind(lpLibrary, "pcap_datalink", &lPcap.mDatalink) && Bind(lpLibrary, "pcap_next_ex", &lPcap.mNextEx) &&
          Bind(lpLibrary, "pcap_geterr", &lPcap.mGeterr) && Bind(lpLibrary, "pcap_close", &lPcap.mClose) &&
          Bind(lpLibrary, "pcap_dump_fopen", &lPcap.mDumpFopen) && Bind(lpLibrary, "pcap_dump", &lPcap.mDump) &&
          Bind(lpLibrary, "pcap_dump_file", &lPcap.mDumpFile) &&
          Bind(lpLibrary, "pcap_dump_ftell", &lPcap.mDumpFtell) &&
          Bind(lpLibrary, "pcap_dump_close", &lPcap.mDumpClose))) {
        // Fetched before dlclose, which may replace the message.
        lpszWhy = dlerror();
        dlclose(lpLibrary);
        lpLibrary = nullptr;
    }
    if (lpLibrary == nullptr) {
        *apError = "packet captures need libpcap (" + sPcapName + "), which cannot be loaded: " +
                   (lpszWhy != nullptr ? lpszWhy : "unknown error");
        // Failure is not remembered: the next open tries again, with another name if SetLibrary
        // gave one meanwhile.
        return nullptr;
    }
    // Kept loaded to the end of the process.
    sPcap = lPcap;
    sbPcapLoaded = true;
    return &sPcap;
}

// Reduces libpcap's link type to the kinds told apart here; ciLinkNumber keeps the exact number
// for those that become OTHER. NULL_HOST and LOOP stay separate because the family field before
// the packet is in the capturing host's byte order in the first and in network order in the
// second.
CaptureFile::Link LinkOf(int aiType)
{
    switch (aiType) {
    case DLT_EN10MB:
        return CaptureFile::Link::ETHERNET;
    case DLT_LINUX_SLL:
        return CaptureFile::Link::LINUX_SLL;
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2:
        return CaptureFile::Link::LINUX_SLL2;
#endif
    case DLT_NULL:
        return CaptureFile::Link::NULL_HOST;
    case DLT_LOOP:
        return CaptureFile::Link::LOOP;
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
#endif
        return CaptureFile::Link::RAW_IP;
    default:
        return CaptureFile::Link::OTHER;
    }
}

} // namespace

bool CaptureFile::HasCaptureMagic(const uint8_t* apBytes, size_t aiuSize)
{
    // Fewer than four bytes cannot hold a magic, and stopping here keeps memcmp within the buffer.
    if (aiuSize < 4)
        return false;
    // The pcap magics are listed in both byte orders because the writing machine chose the order.
    // The pcapng one reads the same both ways and needs one entry.
    static const uint8_t kMagics[][4] = {
        {0xa1, 0xb2, 0xc3, 0xd4}, {0xd4, 0xc3, 0xb2, 0xa1}, // pcap, microseconds
        {0xa1, 0xb2, 0x3c, 0x4d}, {0x4d, 0x3c, 0xb2, 0xa1}, // pcap, nanoseconds
        {0x0a, 0x0d, 0x0d, 0x0a},                           // pcapng section header
    };
    for (const auto& lMagic : kMagics) {
        if (std::memcmp(apBytes, lMagic, 4) == 0)
            return true;
    }
    return false;
}

bool CaptureFile::IsCapture(const std::string& aPath)
{
    std::FILE* lpFile = std::fopen(aPath.c_str(), "rb");
    if (lpFile == nullptr)
        return false;
    uint8_t lcMagic[4] = {};
    // A file shorter than four bytes gives a short count, which HasCaptureMagic turns into false.
    const size_t liuRead = std::fread(lcMagic, 1, sizeof lcMagic, lpFile);
    std::fclose(lpFile);
    return HasCaptureMagic(lcMagic, liuRead);
}

// The handles struct exists from the start, so the methods test its members and not cpHandles
// itself.
CaptureFile::CaptureFile() : cpHandles(std::make_unique<Handles>()) {}

CaptureFile::~CaptureFile()
{
    // The result is lost here; a writer who has to know whether all was written calls Close first.
    Close();
}

bool CaptureFile::OpenRead(const std::string& aPath, std::string* apError)
{
    std::FILE* lpStream = std::fopen(aPath.c_str(), "rb");
    if (lpStream == nullptr) {
        *apError = std::strerror(errno);
        return false;
    }
    // libpcap reads a record's header and its data with a call each: with
    // the stream's default buffer that is a read() of about one record,
    // where a recording takes a read() per read buffer. A buffer of our own
    // size brings a capture to the same few calls per megabyte.
    Close();
    // Never larger than a regular file needs, and not cleared: stdio fills
    // it, and a cleared megabyte at every open cost more than reading a
    // small capture whole.
    size_t liuBuffer = READ_BUFFER_SIZE;
    struct stat lStat {};
    if (fstat(fileno(lpStream), &lStat) == 0 && S_ISREG(lStat.st_mode) && uint64_t(lStat.st_size) < liuBuffer)
        liuBuffer = std::max<size_t>(size_t(lStat.st_size) + 1, BUFSIZ);
    auto lpBuffer = std::make_unique_for_overwrite<char[]>(liuBuffer);
    std::setvbuf(lpStream, lpBuffer.get(), _IOFBF, liuBuffer);
    const bool lbOpened = OpenRead(lpStream, apError);
    // Closed by now when the open failed.
    if (lbOpened)
        cpHandles->mpReadBuffer = std::move(lpBuffer);
    return lbOpened;
}

void CaptureFile::SetLibrary(const char* apszName)
{
    std::lock_guard<std::mutex> lGuard(sPcapLock);
    // Once the library is loaded a new name is ignored, since open handles depend on the loaded
    // one. Null brings back the default.
    if (!sbPcapLoaded)
        sPcapName = apszName != nullptr ? apszName : DEFAULT_LIBRARY;
}

// Takes over the stream in every case: it is closed here on failure, and by libpcap together with
// the handle after success.
bool CaptureFile::OpenRead(std::FILE* apStream, std::string* apError)
{
    Close();
    const Pcap* lpPcap = LoadPcap(apError);
    if (lpPcap == nullptr) {
        std::fclose(apStream);
        return false;
    }
    char lszError[PCAP_ERRBUF_SIZE] = {};
    // Asking for microseconds makes libpcap scale nanosecond captures down, so Read can treat
    // tv_usec alike for both.
    cpHandles->mpPcap = lpPcap->mOpenOffline(apStream, PCAP_TSTAMP_PRECISION_MICRO, lszError);
    if (cpHandles->mpPcap == nullptr) {
        std::fclose(apStream);
        *apError = lszError;
        return false;
    }
    ciLinkNumber = lpPcap->mDatalink(cpHandles->mpPcap);
    ceLink = LinkOf(ciLinkNumber);
    return true;
}

CaptureFile::Step CaptureFile::Read(Record* apRecord)
{
    // An object that is closed or open for writing reads as an empty capture, not as a broken one.
    if (cpHandles->mpPcap == nullptr || cpHandles->mpDumper != nullptr)
        return Step::END;
    pcap_pkthdr* lpHeader = nullptr;
    const u_char* lpData = nullptr;
    const int liResult = sPcap.mNextEx(cpHandles->mpPcap, &lpHeader, &lpData);
    if (liResult == 1) {
        // Points into libpcap's own buffer: valid only until the next Read or Close, so a caller
        // that keeps the bytes must copy them.
        apRecord->mpData = lpData;
        // The two lengths differ when the capture cut the packet: a 1514-byte frame recorded with
        // a 96-byte limit has 96 captured and length 1514.
        apRecord->miuCaptured = lpHeader->caplen;
        apRecord->miuLength = lpHeader->len;
        // Widened before multiplying, so the product has 64 bits: 2 s and 5 us give 2000005.
        apRecord->miuMicros = uint64_t(lpHeader->ts.tv_sec) * 1000000u + uint64_t(lpHeader->ts.tv_usec);
        return Step::RECORD;
    }
    // For a file this result means its regular end; the other failures go on to BROKEN with
    // libpcap's text in cError.
    if (liResult == PCAP_ERROR_BREAK)
        return Step::END;
    cError = sPcap.mGeterr(cpHandles->mpPcap);
    return Step::BROKEN;
}

bool CaptureFile::OpenWrite(const std::string& aPath, std::string* apError)
{
    Close();
    const Pcap* lpPcap = LoadPcap(apError);
    if (lpPcap == nullptr)
        return false;
    // Made here, or replaced: a file this call made is removed again when
    // not even the file header fits.
    bool lbMade = true;
    int liFd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (liFd < 0 && errno == EEXIST) {
        lbMade = false;
        liFd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (liFd < 0) {
        *apError = std::strerror(errno);
        return false;
    }
    struct stat lInfo {};
    lbMade = lbMade && fstat(liFd, &lInfo) == 0 && S_ISREG(lInfo.st_mode);
    const auto lForget = [&] {
        if (lbMade)
            unlink(aPath.c_str());
    };
    std::FILE* lpStream = fdopen(liFd, "wb");
    if (lpStream == nullptr) {
        *apError = std::strerror(errno);
        close(liFd);
        lForget();
        return false;
    }
    // Unbuffered: a failed write fails the record it hits, and nothing held
    // back is written after the file has been cut back.
    std::setvbuf(lpStream, nullptr, _IONBF, 0);
    cpHandles->mpPcap = lpPcap->mOpenDead(DLT_EN10MB, kSnapLength, PCAP_TSTAMP_PRECISION_MICRO);
    if (cpHandles->mpPcap == nullptr) {
        *apError = "libpcap failed";
        std::fclose(lpStream);
        lForget();
        return false;
    }
    errno = 0;
    cpHandles->mpDumper = lpPcap->mDumpFopen(cpHandles->mpPcap, lpStream);
    if (cpHandles->mpDumper == nullptr) {
        // The file header could not be written: libpcap has closed the
        // stream itself (Ethernet is always a link type it can write). Its
        // text says "Can't write to stream: "; the system's words say why.
        const int liError = errno;
        *apError = liError != 0 ? std::strerror(liError) : lpPcap->mGeterr(cpHandles->mpPcap);
        Close();
        lForget();
        return false;
    }
    ciLinkNumber = DLT_EN10MB;
    ceLink = Link::ETHERNET;
    if (std::ferror(lpStream)) {
        *apError = std::strerror(errno);
        Close();
        lForget();
        return false;
    }
    return true;
}

bool CaptureFile::Write(uint64_t aiuMicros, const uint8_t* apData, uint32_t aiuLength)
{
    if (cpHandles->mpDumper == nullptr)
        return false;
    pcap_pkthdr lHeader {};
    // The reverse of Read's sum: 2000005 becomes 2 s and 5 us.
    lHeader.ts.tv_sec = time_t(aiuMicros / 1000000u);
    lHeader.ts.tv_usec = suseconds_t(aiuMicros % 1000000u);
    lHeader.caplen = aiuLength;
    lHeader.len = aiuLength;
    sPcap.mDump(reinterpret_cast<u_char*>(cpHandles->mpDumper), &lHeader, apData);
    // pcap_dump returns nothing, so the stream's flag is asked. Nothing here clears it: after one
    // failure later Writes return false too, and so does Close.
    if (std::ferror(sPcap.mDumpFile(cpHandles->mpDumper))) {
        cError = std::strerror(errno);
        return false;
    }
    return true;
}

long CaptureFile::Tell() const
{
    // With an unbuffered stream this is also the size written so far: 24 after the file header,
    // then 24 + 16 + 60 = 100 after a 60-byte frame. The -1 given when not writing is ignored by
    // TruncateTo.
    return cpHandles->mpDumper != nullptr ? sPcap.mDumpFtell(cpHandles->mpDumper) : -1;
}

void CaptureFile::TruncateTo(long aiPosition)
{
    if (cpHandles->mpDumper == nullptr || aiPosition < 0)
        return;
    std::FILE* lpStream = sPcap.mDumpFile(cpHandles->mpDumper);
    if (ftruncate(fileno(lpStream), off_t(aiPosition)) != 0) {
        // A device or a pipe keeps what it took.
    }
}

bool CaptureFile::Close()
{
    bool lbOk = true;
    if (cpHandles->mpDumper != nullptr) {
        lbOk = !std::ferror(sPcap.mDumpFile(cpHandles->mpDumper));
        sPcap.mDumpClose(cpHandles->mpDumper);
        cpHandles->mpDumper = nullptr;
    }
    if (cpHandles->mpPcap != nullptr) {
        sPcap.mClose(cpHandles->mpPcap);
        cpHandles->mpPcap = nullptr;
    }
    cpHandles->mpReadBuffer.reset();
    return lbOk;
}
