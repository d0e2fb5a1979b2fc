#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Packet capture files through libpcap: pcap and pcapng read one record at
// a time, pcap written. Timestamps are microseconds since 1970. libpcap is
// loaded when the first capture is opened; where it cannot be, opening
// fails with a reason that says so.
class CaptureFile {
public:
    // The library loaded, by its run-time name.
    static constexpr const char* DEFAULT_LIBRARY = "libpcap.so.0.8";
    // Names another library to load (null: the default); no effect once one
    // has been loaded.
    static void SetLibrary(const char* apszName);

    // The link layers whose frames the tools can take apart.
    enum class Link {
        ETHERNET,
        LINUX_SLL,   // Linux cooked capture, version 1
        LINUX_SLL2,  // and version 2
        NULL_HOST,   // BSD loopback: 4-byte family in the capturing host's order
        LOOP,        // the same in network order
        RAW_IP,      // the IP header first
        OTHER,
    };

    struct Record {
        const uint8_t* mpData = nullptr; // valid until the next Read or Close
        uint32_t miuCaptured = 0;        // bytes in the file
        uint32_t miuLength = 0;          // bytes on the wire
        uint64_t miuMicros = 0;
    };

    // The first bytes of a pcap or pcapng file (either byte order).
    static bool HasCaptureMagic(const uint8_t* apBytes, size_t aiuSize);
    // The file begins with such bytes.
    static bool IsCapture(const std::string& aPath);

    CaptureFile();
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // The stream buffer of a capture opened by name.
    static constexpr size_t READ_BUFFER_SIZE = 1 << 20;

    // False with a reason in *apError. Read through a buffer of
    // READ_BUFFER_SIZE bytes (a smaller file's size for a smaller file).
    bool OpenRead(const std::string& aPath, std::string* apError);
    // Reads from an open stream, which the object then owns (closes); its
    // buffering is the caller's.
    bool OpenRead(std::FILE* apStream, std::string* apError);
    Link GetLink() const { return ceLink; }
    // libpcap's number of the link type.
    int LinkNumber() const { return ciLinkNumber; }

    enum class Step { RECORD, END, BROKEN };
    // BROKEN: the file cannot be read on (a cut or damaged record); Error
    // tells why.
    Step Read(Record* apRecord);

    // A new pcap file of Ethernet frames, replacing what is there. Each
    // Write reaches the file before it returns, so a failure names the
    // record that was lost.
    bool OpenWrite(const std::string& aPath, std::string* apError);
    bool Write(uint64_t aiuMicros, const uint8_t* apData, uint32_t aiuLength);
    // Where the next record of a file being written goes, and cutting the
    // file back there (after a failed write, so no record is left half).
    long Tell() const;
    void TruncateTo(long aiPosition);

    // False when a write failed at the end.
    bool Close();
    const std::string& Error() const { return cError; }

private:
    struct Handles;
    std::unique_ptr<Handles> cpHandles;
    Link ceLink = Link::OTHER;
    int ciLinkNumber = -1;
    std::string cError;
};
