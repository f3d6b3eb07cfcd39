/*
 * Converts text between the engine's CESU-8 form and UTF-8. FromEngineText decodes with Decode,
 * joins surrogate pairs and re-encodes with Encode; PushUtf8 goes the other way, splitting each
 * character above U+FFFF into two 3-byte halves. Pure ASCII, or UTF-8 with no 4-byte sequence,
 * passes through undecoded. Long texts call a given hook between 256 KiB parts, which TimedTextAt
 * uses to look at the time.
 */
#include "script/DukText.h"
#include "script/DukRun.h"
#include <string>

namespace Duk
{
namespace
{
// -1 for a byte that starts nothing valid.
int32_t Decode(const unsigned char* p, const unsigned char* end, int& length)
{
    const unsigned char c = p[0];
    // Set before any return, so that a failure consumes one byte. A bad lead byte, too few bytes
    // left or a bad continuation byte all leave length at 1, and the caller resumes at the next
    // byte.
    length = 1;
    if (c < 0x80)
        return c;
    int n;
    int32_t code;
    if ((c & 0xE0) == 0xC0) { n = 2; code = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; code = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; code = c & 0x07; }
    else return -1;
    if (end - p < n)
        return -1;
    for (int i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        // Six payload bits per continuation byte: E2 82 AC gives (0x2 << 12) | (0x2 << 6) | 0x2C =
        // 0x20AC. Surrogate values and values above U+10FFFF are left to the caller.
        code = (code << 6) | (p[i] & 0x3F);
    }
    length = n;
    return code;
}

void Encode(uint32_t code, std::string& out)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xC0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xE0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3F));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
}

} // namespace

// Parts of a long text made at once.
constexpr size_t TEXT_PART = (size_t) 256 << 10;

juce::String FromEngineText(const char* data, size_t size, const std::function<void()>& between)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    bool plain = true;
    for (const auto* q = p; q < end; ++q)
        if (*q >= 0x80)
        {
            plain = false;
            break;
        }
    // Parts are used only when a hook was given and the text is over 256 KiB. A 300 KiB text with
    // a hook gets two parts.
    const bool inParts = between && size > TEXT_PART;
    if (plain && !inParts)
        return juce::String(juce::CharPointer_ASCII(data), (size_t) size);
    if (plain)
    {
        juce::String text;
        text.preallocateBytes(size + 1);
        for (size_t at = 0; at < size; at += TEXT_PART)
        {
            text.appendCharPointer(juce::CharPointer_ASCII(data + at), juce::jmin(TEXT_PART, size - at));
            between();
        }
        return text;
    }
    std::string out;
    out.reserve(size);
    size_t nextPart = TEXT_PART;
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When no low half
        // follows, the next sequence is left for the next round, and this half becomes U+FFFD
        // below.
        if (code >= 0xD800 && code <= 0xDBFF && p < end)
        {
            int m;
            const int32_t low = Decode(p, end, m);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                p += m;
            }
        }
        // Failed decodes, unpaired halves and values past U+10FFFF all become U+FFFD, so that the
        // output is valid UTF-8.
        if (code < 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;
        Encode((uint32_t) code, out);
        // The hook runs each time the output passes another 256 KiB mark, both here and in the
        // copy below.
        if (inParts && out.size() >= nextPart)
        {
            between();
            nextPart += TEXT_PART;
        }
    }
    if (!inParts)
        return juce::String::fromUTF8(out.data(), (int) out.size());
    // Valid UTF-8, taken in parts that end where a character does.
    juce::String text;
    text.preallocateBytes(out.size() + 1);
    for (size_t at = 0; at < out.size();)
    {
        size_t to = juce::jmin(at + TEXT_PART, out.size());
        // A part that would end inside a character is stretched past its continuation bytes.
        while (to < out.size() && (static_cast<unsigned char>(out[to]) & 0xC0) == 0x80)
            ++to;
        text.appendCharPointer(juce::CharPointer_UTF8(out.data() + at), juce::CharPointer_UTF8(out.data() + to));
        between();
        at = to;
    }
    return text;
}

juce::String TextAt(duk_context* ctx, duk_idx_t idx)
{
    duk_size_t size = 0;
    const char* data = duk_get_lstring(ctx, idx, &size);
    return data != nullptr ? FromEngineText(data, size) : juce::String();
}

juce::String TimedTextAt(duk_context* ctx, duk_idx_t idx)
{
    duk_size_t size = 0;
    const char* data = duk_get_lstring(ctx, idx, &size);
    if (data == nullptr)
        return {};
    juce::String text = FromEngineText(data, size, [ctx] { CheckTimeNow(ctx); });
    // A text of 4096 bytes or more gets one more check, even when it was too short for parts.
    if (size >= 4096)
        CheckTimeNow(ctx);
    return text;
}

void PushUtf8(duk_context* ctx, const char* data, size_t size)
{
    bool astral = false;
    for (size_t i = 0; i < size; ++i)
        if ((unsigned char) data[i] >= 0xF0)
        {
            astral = true;
            break;
        }
    // Only a lead byte of F0 or above starts a 4-byte sequence. Without one, valid UTF-8 is
    // already the engine's form.
    if (!astral)
    {
        duk_push_lstring(ctx, data, size);
        return;
    }
    std::string out;
    // A 4-byte character becomes two 3-byte halves, so half again the input bounds the output.
    out.reserve(size + size / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        if (code < 0)
            code = 0xFFFD;
        if (code >= 0x10000)
        {
            // U+1F600 minus 0x10000 is 0xF600. That gives D800 + 0x3D = D83D and DC00 + 0x200 =
            // DE00.
            Encode((uint32_t) (0xD800 + ((code - 0x10000) >> 10)), out);
            Encode((uint32_t) (0xDC00 + ((code - 0x10000) & 0x3FF)), out);
        }
        else
            Encode((uint32_t) code, out);
    }
    duk_push_lstring(ctx, out.data(), out.size());
}

void PushText(duk_context* ctx, const juce::String& s)
{
    PushUtf8(ctx, s.toRawUTF8(), s.getNumBytesAsUTF8());
}

// The length of the text of a text, or of a String object's own text (not
// one it inherits), read without running the script; -1 for other values.
double TextLength(duk_context* ctx, duk_idx_t idx)
{
    if (duk_is_string(ctx, idx) && !duk_is_symbol(ctx, idx))
        return (double) duk_get_length(ctx, idx);
    if (!duk_is_object(ctx, idx))
        return -1.0;
    idx = duk_normalize_index(ctx, idx);
    // duk_get_prop_desc replaces the key with the descriptor of an own property, or with
    // undefined. Reading the descriptor's value runs no getter, and an accessor has no value, so
    // it gives -1.
    duk_push_string(ctx, "\x82" "Value");
    duk_get_prop_desc(ctx, idx, 0);
    double length = -1.0;
    if (duk_is_object(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, "value");
        if (duk_is_string(ctx, -1) && !duk_is_symbol(ctx, -1))
            length = (double) duk_get_length(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return length;
}

} // namespace Duk
