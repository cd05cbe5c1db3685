// What the end-to-end tests of several ports, the station, the log and the trace share: an
// update image of their own, a small JSON reader, and line lookups.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace talpir::test {

using Bytes = std::vector<unsigned char>;

// Each block holds a two-byte length followed by its payload bytes; text is the file's content,
// one line of hex bytes per block.
struct UpdateImage {
    std::vector<Bytes> blocks;
    std::string text;

    // firstBlocks caps count at the number of blocks, so asking for more than there are returns
    // the whole image, exactly as all() does.
    Bytes all() const { return firstBlocks(blocks.size()); }
    Bytes firstBlocks(std::size_t count) const {
        Bytes bytes;
        for (std::size_t i = 0; i < count && i < blocks.size(); ++i) {
            bytes.insert(bytes.end(), blocks[i].begin(), blocks[i].end());
        }
        return bytes;
    }
};

// Appends a block of payload bytes of varied content (value carries the sequence on).
inline void appendBlock(UpdateImage& image, std::size_t payload, unsigned& value) {
    // The length is written high byte first: a payload of 1024 gives 04 00. Only the low 16 bits
    // of payload are kept.
    Bytes block{static_cast<unsigned char>(payload >> 8), static_cast<unsigned char>(payload)};
    for (std::size_t i = 0; i < payload; ++i) {
        // A linear congruential step, taking bits 16 to 23 of each new state as the byte. value is
        // updated in place, so consecutive blocks and images built from one variable carry on the
        // sequence rather than repeating it.
        value = value * 1103515245u + 12345u;
        block.push_back(static_cast<unsigned char>(value >> 16));
    }
    for (const unsigned char byte : block) {
        // "%02X " writes two hex digits and a space, three characters plus the terminator, which
        // exactly fills hex[4]; each line therefore ends in a space before its newline.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        image.text += hex;
    }
    image.text += '\n';
    image.blocks.push_back(block);
}

// count blocks of payload bytes each, of varied content, written to path.
inline UpdateImage makeUpdateImage(const std::string& path, std::size_t count, std::size_t payload,
                                   unsigned seed = 7) {
    // The same seed, count and payload always give the same bytes. The temporary ofstream is
    // closed at the end of its statement, so the file is complete before the image is returned.
    UpdateImage image;
    unsigned value = seed;
    for (std::size_t b = 0; b < count; ++b) {
        appendBlock(image, payload, value);
    }
    std::ofstream(path) << image.text;
    return image;
}

// getline drops each '\n', a last line without one is still returned, and a '\r' before a newline
// stays in the line.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string readText(const std::string& path) {
    // Binary mode keeps the bytes as stored; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The line of text that starts with prefix, or nothing.
inline std::optional<std::string> lineStartingWith(const std::string& text,
                                                   const std::string& prefix) {
    for (const std::string& line : splitLines(text)) {
        // rfind starting at position 0 can match only at the start, which makes this a prefix
        // test.
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return std::nullopt;
}

// A flat JSON object: each member's value, strings unescaped, numbers and literals as written.
// Nothing when the text is not exactly one well-formed object of strings, numbers and literals.
class JsonObject {
public:
    // Whitespace is never skipped anywhere, so only compact text such as formatRecord's output
    // parses; any trailing character, even a newline, makes the whole parse fail.
    static std::optional<std::map<std::string, std::string>> parse(const std::string& text) {
        JsonObject reader(text);
        std::map<std::string, std::string> members;
        if (!reader.object(members) || reader.m_at != text.size()) {
            return std::nullopt;
        }
        return members;
    }

private:
    explicit JsonObject(const std::string& text) : m_text(text) {}

    bool object(std::map<std::string, std::string>& members) {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        do {
            std::string key;
            std::string value;
            // A key seen twice fails the parse rather than being overwritten.
            if (!string(key) || !take(':') || !value_(value) || members.count(key)) {
                return false;
            }
            members[key] = value;
        } while (take(','));
        return take('}');
    }

    bool value_(std::string& value) {
        if (peek() == '"') {
            return string(value);
        }
        // Literals are matched as prefixes: in "trueX" the "true" is taken and the 'X' is left for
        // the caller, which then fails on it.
        for (const char* literal : {"true", "false", "null"}) {
            if (m_text.compare(m_at, std::string(literal).size(), literal) == 0) {
                value = literal;
                m_at += value.size();
                return true;
            }
        }
        // A number is an optional minus, at least one digit, and optionally a '.' with at least
        // one digit; exponents are not accepted, and the value is kept exactly as written.
        const std::size_t start = m_at;
        if (peek() == '-') {
            ++m_at;
        }
        const std::size_t digits = m_at;
        while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            ++m_at;
        }
        if (m_at == digits) {
            return false;
        }
        if (peek() == '.') {
            const std::size_t fraction = ++m_at;
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
                ++m_at;
            }
            if (m_at == fraction) {
                return false;
            }
        }
        value = m_text.substr(start, m_at - start);
        return true;
    }

    bool string(std::string& out) {
        if (!take('"')) {
            return false;
        }
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') {
                return true;
            }
            // A raw control byte inside a string fails the parse; bytes of 0x80 and above are
            // copied through unchanged.
            if (c < 0x20) {
                return false;  // control characters must be escaped
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char e = m_text[m_at++];
            // An escape letter at position k of simple maps to meaning[k]; for example 'n' at
            // index 5 gives '\n'.
            const std::string simple = "\"\\/bfnrt";
            const std::string meaning = "\"\\/\b\f\n\r\t";
            if (const std::size_t k = simple.find(e); k != std::string::npos) {
                out += meaning[k];
            } else if (e == 'u' && m_at + 4 <= m_text.size()) {
                const unsigned code = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
                m_at += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else {
                    out += "\\u" + std::to_string(code);  // kept recognisable, not decoded
                }
            } else {
                return false;
            }
        }
        // Running out of text before the closing quote fails.
        return false;
    }

    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++m_at;
        return true;
    }

    // Only a reference is held, so the text must outlive the reader, as it does inside parse.
    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace talpir::test
