// The encodings the state folder's text files may be saved in, as Windows editors save them:
// UTF-8, with or without its byte-order mark (EF BB BF), and UTF-16 with its byte-order mark,
// little endian (FF FE: Notepad's "Unicode") or big endian (FE FF: "Unicode big endian").
// UTF-16 without a mark cannot be told from other bytes for sure; a file holding NUL bytes and
// no UTF-16 mark is refused, the message saying it looks like UTF-16 without its mark.
//
// UTF-16 that does not make characters is refused, never guessed at: an odd number of bytes (the
// last character cut off) or a surrogate without its pair; the message names the file, the
// encoding and, for a surrogate, the line. UTF-16 holding a NUL character (U+0000) is refused as
// UTF-8 holding a NUL byte is, naming the file and the line: no text holds one (a little-endian
// UTF-32 file, whose mark starts as UTF-16's, does), and a NUL read into a value would make the
// files written from it unreadable.
//
// Header-only: the stand-in reads and rewrites its files with it, and pnx-host, which links
// neither the stand-in nor the library, reads settings.txt with it.
#pragma once

#include "utf8_sequence.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

inline const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf16LittleEndian:
        return "UTF-16 little endian";
    case TextEncoding::Utf16BigEndian:
        return "UTF-16 big endian";
    case TextEncoding::Utf8:
        break;
    }
    return "UTF-8";
}

// How a file's bytes are written, as its byte-order mark tells.
struct TextForm {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byteOrderMark = false; // always so for UTF-16
};

inline TextForm textFormOf(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return {TextEncoding::Utf16LittleEndian, true};
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return {TextEncoding::Utf16BigEndian, true};
    }
    return {TextEncoding::Utf8, bytes.substr(0, 3) == "\xEF\xBB\xBF"};
}

namespace text_detail {

// "FILE:LINE", LINE the line of `text` that its character at `at` is on.
inline std::string placeOf(const std::string& fileName, std::string_view text, std::size_t at) {
    const std::string_view head = text.substr(0, at);
    const auto line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
    return fileName + ":" + std::to_string(line);
}

// UTF-8 bytes after their mark, if any: the text, unless a NUL byte shows them to be UTF-16.
inline std::optional<std::string> utf8Text(std::string_view bytes, const std::string& fileName,
                                           std::string& error) {
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
        return std::string(bytes);
    }
    error = placeOf(fileName, bytes, nul);
    error += ": it holds NUL bytes: it looks like UTF-16 without a byte-order mark; save it as "
             "UTF-8, or as UTF-16 with its byte-order mark (Notepad's \"Unicode\")";
    return std::nullopt;
}

// UTF-16 code units after their mark, in UTF-8; nothing, with `problem` saying why, when a
// surrogate is not one of a pair (`line` then tells where).
inline std::optional<std::string> utf16Text(std::string_view bytes, bool little, std::size_t& line,
                                            std::string& problem) {
    const auto unitAt = [&](std::size_t index) {
        const auto first = static_cast<unsigned char>(bytes[2 * index]);
        const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        return static_cast<char32_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::string text;
    text.reserve(bytes.size() / 2);
    line = 1;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t index = 0; index < units; ++index) {
        char32_t codePoint = unitAt(index);
        const bool high = codePoint >= 0xD800 && codePoint <= 0xDBFF;
        if (high && index + 1 < units && isLow(unitAt(index + 1))) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (unitAt(index + 1) - 0xDC00);
            ++index;
        } else if (high || isLow(codePoint)) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            problem = "a surrogate without its ";
            problem += high ? "low half (" : "high half (";
            for (int shift = 12; shift >= 0; shift -= 4) {
                problem += kHex[(codePoint >> shift) & 0xFU];
            }
            problem += ")";
            return std::nullopt;
        }
        line += codePoint == '\n' ? 1 : 0;
        appendUtf8(text, codePoint);
    }
    return text;
}

} // namespace text_detail

// The text of a file's `bytes` in UTF-8, without its byte-order mark, never holding a NUL.
// Nothing when the bytes are not text in the encoding their mark names, or hold NUL bytes without
// a UTF-16 mark, or NUL characters with one; `error` then says so, as "FILE: ..." or
// "FILE:LINE: ...".
inline std::optional<std::string> decodeText(std::string_view bytes, const std::string& fileName,
                                             std::string& error) {
    const TextForm form = textFormOf(bytes);
    if (form.encoding == TextEncoding::Utf8) {
        bytes.remove_prefix(form.byteOrderMark ? 3 : 0);
        return text_detail::utf8Text(bytes, fileName, error);
    }
    const bool little = form.encoding == TextEncoding::Utf16LittleEndian;
    const std::string refused = std::string(": not ") + encodingName(form.encoding) +
                                " text, though it starts with that encoding's byte-order mark (" +
                                (little ? "FF FE" : "FE FF") + "): ";
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
        error = fileName + refused;
        error += "it has an odd number of bytes (" + std::to_string(bytes.size() + 2) +
                 "), so its last character is cut off";
        return std::nullopt;
    }
    std::size_t line = 0;
    std::string problem;
    std::optional<std::string> text = text_detail::utf16Text(bytes, little, line, problem);
    if (!text) {
        error = fileName;
        error += ":" + std::to_string(line);
        error += refused;
        error += problem;
        return std::nullopt;
    }
    if (const std::size_t nul = text->find('\0'); nul != std::string::npos) {
        error = text_detail::placeOf(fileName, *text, nul);
        error += ": it holds NUL characters (U+0000), which are not text; save it without them, "
                 "as UTF-8 or as UTF-16 with its byte-order mark (Notepad's \"Unicode\")";
        return std::nullopt;
    }
    return text;
}

// UTF-8 `text` in `encoding`, after its byte-order mark when `byteOrderMark` (UTF-16 always has
// it). A byte of `text` that is not UTF-8 has no UTF-16 form: it is written as U+FFFD.
inline std::string encodeText(std::string_view text, TextForm form) {
    if (form.encoding == TextEncoding::Utf8) {
        return (form.byteOrderMark ? std::string("\xEF\xBB\xBF") : std::string()) +
               std::string(text);
    }
    const bool little = form.encoding == TextEncoding::Utf16LittleEndian;
    std::string bytes;
    bytes.reserve(2 + 2 * text.size());
    const auto put = [&](char32_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFFU);
        bytes += little ? low : high;
        bytes += little ? high : low;
    };
    put(0xFEFF);
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(text, at, codePoint);
        if (length == 0) {
            codePoint = 0xFFFD;
        }
        at += length == 0 ? 1 : length;
        if (codePoint >= 0x10000) {
            put(0xD800 + ((codePoint - 0x10000) >> 10));
            put(0xDC00 + ((codePoint - 0x10000) & 0x3FFU));
        } else {
            put(codePoint);
        }
    }
    return bytes;
}

} // namespace standin
