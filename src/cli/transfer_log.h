// The transfer log: one JSON line per device programmed, appended whole even when several
// processes share the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talpir::cli {

struct LogRecord {
    std::string time;  // UTC, ISO 8601
    std::string host;
    std::string port;
    std::string openedPort;  // the port a device selector led to; empty for a port's own name
    std::string file;        // the update file as given
    std::string sha256;      // of the image; empty when it could not be read
    std::size_t imageBytes = 0;
    std::size_t blocks = 0;
    std::size_t resends = 0;
    std::string outcome;  // link::outcomeName
    std::string status;   // the text the transfer ended with
    double seconds = 0;
};

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

// The members of one JSON object, in the order added: what the log and the events share.
class JsonMembers {
public:
    JsonMembers& text(std::string_view key, std::string_view value);
    JsonMembers& count(std::string_view key, std::uint64_t value);
    JsonMembers& seconds(std::string_view key, double value);  // to the millisecond
    JsonMembers& members(const JsonMembers& more);
    // The object as one line, newline included.
    std::string line() const;

private:
    JsonMembers& raw(std::string_view key, const std::string& json);

    std::string m_json;
};

// The record's members, in the log's order.
JsonMembers recordMembers(const LogRecord& record);
// The record as one line, newline included.
std::string formatRecord(const LogRecord& record);

// The platform's part (log_file_posix.cpp, log_file_win.cpp).
std::string utcTimestamp();  // now, as 2026-12-12T16:40:05.123Z
std::string hostName();

// A file opened for appending; each append is one write of the whole line, so lines of
// several writers never mix.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file when missing; refuses what files::openForAppending refuses. False with
    // the reason.
    bool open(const std::string& path, std::string& error);
    // False with the system's reason.
    bool append(const std::string& line, std::string& error);

private:
    std::intptr_t m_handle = -1;
};

}  // namespace talpir::cli
