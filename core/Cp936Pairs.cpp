#include "Cp936Pairs.h"

#include "Iconv.h"

namespace core {

const Cp936Pairs& Cp936Pairs::instance() {
    static const Cp936Pairs pairs;
    return pairs;
}

Cp936Pairs::Cp936Pairs() {
    Iconv cp936("UTF-8", "CP936");
    std::string utf8;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            utf8.clear();
            size_t used = 0;
            // Two-byte characters are all in the Basic Multilingual Plane: three
            // UTF-8 bytes at most; a longer answer is left to the slow path.
            if (cp936.convert(std::string_view(pair, 2), utf8, used) != Iconv::Outcome::Done ||
                used != 2 || utf8.empty() || utf8.size() > 3)
                continue;
            Utf8& entry = pairs_[(lead - 0x81) * kTrails + (trail - 0x40)];
            for (size_t i = 0; i < utf8.size(); ++i) entry.bytes[i] = utf8[i];
            entry.length = static_cast<uint8_t>(utf8.size());
        }
    }
}

bool Cp936Pairs::decode(std::string_view bytes, std::string& out) const {
    const size_t start = out.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Never more than 1.5 bytes of UTF-8 a byte: ASCII stays, two bytes give three.
    out.reserve(start + n + n / 2);
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && p[run] < 0x80) ++run;
        if (run > i) {
            out.append(bytes.data() + i, run - i);
            i = run;
            continue;
        }
        if (p[i] < 0x81 || p[i] > 0xFE || i + 1 == n || p[i + 1] < 0x40 || p[i + 1] > 0xFE) {
            out.resize(start);
            return false;
        }
        const Utf8& entry = pairs_[(p[i] - 0x81) * kTrails + (p[i + 1] - 0x40)];
        if (entry.length == 0) {
            out.resize(start);
            return false;
        }
        out.append(entry.bytes, entry.length);
        i += 2;
    }
    return true;
}

}  // namespace core
