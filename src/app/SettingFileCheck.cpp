// A small, non-recursive XML well-formedness scanner over UTF-8 bytes.
#include "app/SettingFileCheck.h"
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Valid UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const uint8_t* p, size_t n)
{
    // Walks the buffer one sequence at a time, so i always lands on a lead byte; a single ASCII
    // byte is a sequence of its own.
    size_t i = 0;
    while (i < n)
    {
        const uint8_t c = p[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        // Lead bytes 0xC0 and 0xC1 fall to the else, which rules out overlong two-byte forms, and
        // so do 0xF5 to 0xFF; cp starts with the lead byte's payload bits.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1Fu; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0Fu; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07u; }
        else return false;
        // A sequence cut off by the end of the buffer fails here instead of reading past n.
        if (n - i < (size_t) len)
            return false;
        for (int k = 1; k < len; ++k)
        {
            const uint8_t d = p[i + (size_t) k];
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF (F4 90 80 80 gives
        // 0x110000) and UTF-16 surrogate halves.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += (size_t) len;
    }
    return true;
}

// Only these four bytes count as blanks, and names are ASCII only, so any byte of 0x80 or above
// inside a tag or attribute name fails the scan.
bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Every method moves the shared cursor p forward over what it accepts. A false return abandons the
// whole scan, so p is never rewound.
class Scanner
{
public:
    Scanner(const uint8_t* d, size_t n) : p(d), end(d + n) {}

    // Accepts an optional byte-order mark, then comments or instructions, exactly one root
    // element, more of them, and nothing after: "<a/><b/>" fails because p is not at end.
    bool document()
    {
        if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            p += 3;     // a byte-order mark
        if (!misc())
            return false;
        // Text or anything else before the root fails.
        if (p >= end || *p != '<')
            return false;
        if (!element())
            return false;
        return misc() && p == end;
    }

private:
    const uint8_t* p;
    const uint8_t* end;

    // The length check means a prefix cut short by the end of the buffer compares false instead of
    // reading beyond end.
    bool startsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return (size_t) (end - p) >= n && std::memcmp(p, s, n) == 0;
    }

    // Skip up to and past the terminator; false when it never comes.
    bool skipPast(const char* terminator)
    {
        const size_t n = std::strlen(terminator);
        // The search starts after the opener the caller already skipped, so in "<!---->" the
        // terminator is found at once.
        for (; (size_t) (end - p) >= n; ++p)
            if (std::memcmp(p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        return false;
    }

    void spaces()
    {
        while (p < end && IsSpace(*p))
            ++p;
    }

    // A comment or a processing instruction at p: 1 skipped, 0 none here,
    // -1 not closed.
    int commentOrInstruction()
    {
        // Only the closing marker is looked for; the body of a comment or instruction is not
        // checked.
        const bool comment = startsWith("<!--");
        if (!comment && !startsWith("<?"))
            return 0;
        p += comment ? 4 : 2;
        return skipPast(comment ? "-->" : "?>") ? 1 : -1;
    }

    // Whitespace, comments and processing instructions around the root.
    bool misc()
    {
        // Loops so that a run of comments and instructions, with blanks between them, is skipped.
        // It returns false only for one that is never closed.
        for (;;)
        {
            spaces();
            const int r = commentOrInstruction();
            if (r <= 0)
                return r == 0;
        }
    }

    // out is null where only the syntax matters, as for attribute names.
    bool name(std::string* out)
    {
        if (p >= end || !IsNameStart(*p))
            return false;
        const uint8_t* b = p;
        while (p < end && IsNameChar(*p))
            ++p;
        if (out != nullptr)
            out->assign((const char*) b, (size_t) (p - b));
        return true;
    }

    // After '&': a known entity or a character reference, then ';'.
    bool reference()
    {
        static const char* const known[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };
        for (const char* k : known)
            if (startsWith(k))
            {
                p += std::strlen(k);
                return true;
            }
        // Any other name after '&', such as "&nbsp;", fails.
        if (p >= end || *p != '#')
            return false;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        uint32_t v = 0;
        int digits = 0;
        // Digits build v until ';'; "&#x41;" gives v = 0x41 and "&#65;" gives 65.
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const uint8_t c = *p;
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            if (digits > 8)
                return false;
            v = v * (hex ? 16u : 10u) + (uint32_t) d;
        }
        // Rejects a missing ';', "&#;", "&#0;", values past U+10FFFF and surrogates.
        if (p >= end || digits == 0 || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        ++p;    // ';'
        return true;
    }

    bool attributes()
    {
        for (;;)
        {
            // before lets the check below tell whether any blank came before this attribute.
            const uint8_t* before = p;
            spaces();
            if (p >= end)
                return false;
            // Stops at '>' or '/' without consuming it; element() decides which one it was.
            if (*p == '>' || *p == '/')
                return true;
            // For example, `<a b="1"c="2">` fails at c.
            if (p == before)
                return false;   // attributes are separated by blanks
            if (!name(nullptr))
                return false;
            spaces();
            if (p >= end || *p != '=')
                return false;
            ++p;
            spaces();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            const uint8_t quote = *p++;
            for (;;)
            {
                // A raw '<' or the end of the buffer inside a value fails; the other kind of quote
                // may appear freely.
                if (p >= end || *p == '<')
                    return false;
                if (*p == quote)
                {
                    ++p;
                    break;
                }
                // The post-increment consumes the '&' before reference() reads what follows it.
                if (*p++ == '&' && !reference())
                    return false;
            }
        }
    }

    // One element with everything in it, without recursion.
    bool element()
    {
        // One entry per unclosed element: its tag, for matching the end tag, and whether it has
        // held non-blank text or a child element.
        struct Open
        {
            std::string tag;
            bool hasText = false;
            bool hasChild = false;
        };
        // An explicit stack stands in for recursion, bounded by SETTING_FILE_MAX_DEPTH below.
        std::vector<Open> open;
        for (;;)
        {
            // At '<' of a start tag.
            ++p;
            Open e;
            if (!name(&e.tag) || !attributes())
                return false;
            // The parent is marked as soon as a child's start tag parses, self-closing children
            // included.
            if (!open.empty())
                open.back().hasChild = true;
            // attributes() returns true only on '/' or '>', so *p is one of the two here.
            if (*p == '/')
            {
                ++p;
                if (p >= end || *p != '>')
                    return false;
                ++p;
            }
            else
            {
                ++p;    // '>'
                // At most SETTING_FILE_MAX_DEPTH entries are ever open; a start tag that would
                // push one more fails.
                if ((int) open.size() >= SETTING_FILE_MAX_DEPTH)
                    return false;
                open.push_back(std::move(e));
            }
            // A self-closing root such as "<a/>" ends here with nothing pushed.
            if (open.empty())
                return true;

            // Content until the next start tag, or end tags closing elements.
            for (;;)
            {
                Open& cur = open.back();
                // Mixed content is rejected whatever the order of text and child: "<a>x<b/></a>"
                // fails when control returns to a after b.
                if (cur.hasText && cur.hasChild)
                    return false;
                if (p >= end)
                    return false;
                const uint8_t c = *p;
                if (c == '<')
                {
                    // The framework's reader never finishes an element whose
                    // content holds a processing instruction followed by text
                    // (it skips the instruction, steps back for the text and
                    // meets the instruction again): none inside an element.
                    if (startsWith("<?"))
                        return false;
                    // Instructions were turned away above, so r > 0 means a comment was skipped.
                    const int r = commentOrInstruction();
                    if (r < 0)
                        return false;
                    if (r > 0)
                        continue;
                    if (startsWith("<![CDATA["))
                    {
                        // Nine is the length of "<![CDATA[".
                        p += 9;
                        const uint8_t* b = p;
                        if (!skipPast("]]>"))
                            return false;
                        // CDATA counts as text only when it holds a non-blank byte; q stops before
                        // the "]]>" that skipPast consumed.
                        for (const uint8_t* q = b; q < p - 3; ++q)
                            if (!IsSpace(*q))
                                cur.hasText = true;
                    }
                    else if (startsWith("</"))
                    {
                        p += 2;
                        std::string tag;
                        // An end tag must match the innermost open element: "<a><b></a>" fails.
                        if (!name(&tag) || tag != cur.tag)
                            return false;
                        spaces();
                        if (p >= end || *p != '>')
                            return false;
                        ++p;
                        open.pop_back();
                        // Closing the root returns, and document() then checks what trails it.
                        if (open.empty())
                            return true;
                    }
                    else if (startsWith("<!"))
                    {
                        return false;   // no document type or other declarations
                    }
                    else
                    {
                        // p stays on '<', and the ++p at the top of the outer loop steps past it
                        // before reading the child's name.
                        break;          // a child element starts
                    }
                }
                else if (c == '&')
                {
                    ++p;
                    if (!reference())
                        return false;
                    cur.hasText = true;
                }
                else if (c == '>' && startsWith("]]>"))
                {
                    // "]]>" may not appear in plain text.
                    return false;
                }
                else
                {
                    // Blank-only text leaves hasText false, so indentation between child elements
                    // is allowed.
                    if (!IsSpace(c))
                        cur.hasText = true;
                    ++p;
                }
            }
        }
    }
};
} // namespace

// True only for a non-empty buffer within SETTING_FILE_MAX_BYTES, free of NUL bytes, in valid
// UTF-8, and forming a single well-formed element document.
bool IsUsableSettingText(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0 || size > SETTING_FILE_MAX_BYTES)
        return false;
    // The framework's reader stops at a NUL byte and would take the rest of
    // the file for missing: a NUL anywhere is damage.
    if (std::memchr(data, 0, size) != nullptr)
        return false;
    // Run before the scanner, so the scanner only sees byte sequences already known to be valid
    // UTF-8.
    if (!IsValidUtf8(data, size))
        return false;
    return Scanner(data, size).document();
}
