// The transfer log's records: JSON escaping and the line's fields.
#include "cli/transfer_log.h"

#include <cstdio>

#include "files/safe_file.h"

namespace talpir::cli {

namespace {

// Length of the UTF-8 sequence at text[at], or 0 when it is not a well-formed one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    // The lead ranges leave out C0, C1 and F5 to FF; three- and four-byte overlongs, surrogates
    // and values above 10FFFF are caught after decoding. E0 80 80 decodes to 0, below 0x800, so it
    // gives 0; ED A0 80 decodes to D800, a surrogate, so it also gives 0.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the text counts as malformed.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            const std::size_t length = utf8Length(text, at);
            if (length == 0) {
                json += "\\ufffd";
                ++at;
                continue;
            }
            json.append(text.substr(at, length));
            at += length;
            continue;
        }
        ++at;
    }
    return json + "\"";
}

// The value is inserted as given, so callers pass JSON that is already valid; a comma separates
// members after the first.
JsonMembers& JsonMembers::raw(std::string_view key, const std::string& json) {
    if (!m_json.empty()) {
        m_json += ',';
    }
    m_json += jsonString(key) + ":" + json;
    return *this;
}

JsonMembers& JsonMembers::text(std::string_view key, std::string_view value) {
    return raw(key, jsonString(value));
}

JsonMembers& JsonMembers::count(std::string_view key, std::uint64_t value) {
    return raw(key, std::to_string(value));
}

// Three decimals: 1.23456 is written as 1.235.
JsonMembers& JsonMembers::seconds(std::string_view key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return raw(key, text);
}

// No comma is added when either side is empty, so merging with an empty set leaves the text
// unchanged.
JsonMembers& JsonMembers::members(const JsonMembers& more) {
    if (!m_json.empty() && !more.m_json.empty()) {
        m_json += ',';
    }
    m_json += more.m_json;
    return *this;
}

std::string JsonMembers::line() const {
    return "{" + m_json + "}\n";
}

// The keys always come in this order; opened_port is present only when a selector opened a port.
JsonMembers recordMembers(const LogRecord& r) {
    JsonMembers members;
    members.text("time", r.time).text("host", r.host).text("port", r.port);
    if (!r.openedPort.empty()) {
        members.text("opened_port", r.openedPort);
    }
    members.text("file", r.file)
        .text("sha256", r.sha256)
        .count("image_bytes", r.imageBytes)
        .count("blocks", r.blocks)
        .count("resends", r.resends)
        .text("outcome", r.outcome)
        .text("status", r.status)
        .seconds("seconds", r.seconds);
    return members;
}

std::string formatRecord(const LogRecord& record) {
    return recordMembers(record).line();
}

LogFile::~LogFile() {
    files::closeHandle(m_handle);
}

// A handle of -1 marks a log that is not open; append then fails with "not open".
bool LogFile::open(const std::string& path, std::string& error) {
    m_handle = files::openForAppending(path, &error);
    return m_handle != -1;
}

// Appended at the end as one step; a record is far below what a regular file would ever split.
bool LogFile::append(const std::string& line, std::string& error) {
    if (m_handle == -1) {
        error = "not open";
        return false;
    }
    return files::appendAll(m_handle, line, &error);
}

}  // namespace talpir::cli
