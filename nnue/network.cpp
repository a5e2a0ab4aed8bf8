// The network file: reading, checking, writing; random networks; the current network.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "nnue/embedded.h"
#include "nnue/nnue.h"

namespace {

// Turns file images into networks and back, and owns the network the engine plays with. Reading
// checks the header, lengths and checksum before any weight is stored, then prepares the network
// and tests its range; writing goes through the same field walk, so both directions share one
// layout. A loaded file is parsed into a separate network that replaces the current one only when
// accepted. Start-up chooses the vector path first and then installs the built-in network.
constexpr unsigned char MAGIC[4] = {'T', 'V', 'N', 'N'};

// Reads the payload's fields in order, little-endian whatever the processor.
struct Reader {
    // The reader knows no end, so the caller must have checked that enough bytes follow;
    // nnue_parse does so before the header and again before the payload.
    const unsigned char* p;
    std::uint32_t u32() {
        // Each byte is widened to unsigned before its shift: as a plain int, a last byte of 128 or
        // more shifted by 24 would not fit.
        const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                std::uint32_t{p[3]} << 24;
        p += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int16_t i16() {
        // The bytes FF FF give 65535 here, which the cast on return turns into -1.
        const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return static_cast<std::int16_t>(v);
    }
    std::int8_t i8() { return static_cast<std::int8_t>(*p++); }
};

struct Writer {
    std::vector<unsigned char>& out;
    void u32(std::uint32_t v) {
        // Low byte first: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        out.push_back(static_cast<unsigned char>(u));
        out.push_back(static_cast<unsigned char>(u >> 8));
    }
    void i8(std::int8_t v) { out.push_back(static_cast<unsigned char>(v)); }
};

// Every field of the payload in file order, read or written by the same walk.
template <typename Io, typename Net>
void walk_payload(Io& io, Net& net) {
    // The constness of the network picks the direction: nnue_serialize passes a const one, whose
    // fields are written, and nnue_parse a mutable one, whose fields are assigned. The size of the
    // element picks the width.
    auto each = [&io](auto& value) {
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (std::is_const_v<T>) {
            if constexpr (sizeof(T) == 1) io.i8(value);
            else if constexpr (sizeof(T) == 2) io.i16(value);
            else io.i32(value);
        } else {
            if constexpr (sizeof(T) == 1) value = io.i8();
            else if constexpr (sizeof(T) == 2) value = io.i16();
            else value = io.i32();
        }
    };
    // This order is the file format and differs from the order in the struct, which has l1_weight
    // before l1_bias. Swapping two loops would still let a network survive a write and a read, but
    // files already written would be misread. The prepared fields are left out, as nnue_prepare
    // makes them anew.
    for (auto& v : net.ft_bias) each(v);
    for (auto& row : net.ft_weight)
        for (auto& v : row) each(v);
    for (auto& v : net.l1_bias) each(v);
    for (auto& row : net.l1_weight)
        for (auto& v : row) each(v);
    for (auto& v : net.l2_bias) each(v);
    for (auto& row : net.l2_weight)
        for (auto& v : row) each(v);
    each(net.out_bias);
    for (auto& v : net.out_weight) each(v);
}

// No sum of a bias and the 32 weights of the pieces on a board leaves int16.
bool feature_transformer_in_range(const NnueNetwork& net) {
    for (int j = 0; j < NNUE_HALF; ++j) {
        int largest = 0;
        for (const auto& row : net.ft_weight) largest = std::max(largest, std::abs(int{row[static_cast<std::size_t>(j)]}));
        // The largest weight of the column stands for all 32 pieces. With a bias of 700 and a
        // largest weight of 1000 the sum is 32700 and passes; a weight of 1003 makes it 32796 and
        // the network is refused.
        if (std::abs(int{net.ft_bias[static_cast<std::size_t>(j)]}) + NNUE_MAX_PIECES * largest >= 32767) return false;
    }
    return true;
}

// splitmix64: the same numbers on every build, unlike the standard distributions.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in lo..hi (the slight modulo bias does not matter here).
    std::int64_t in(std::int64_t lo, std::int64_t hi) {
        // Both ends are included: for -12..12 the span is 25, the remainder 0..24. The 64-bit type
        // matters for the full int32 range, whose span of 2^32 would not fit in 32 bits.
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
};

// Null means there is no network; current_name is then empty, and the two change together.
std::unique_ptr<NnueNetwork> current;
std::string current_name;
bool init_done = false;

}  // namespace

const char* nnue_error_text(NnueError e) {
    switch (e) {
    case NnueError::NONE: return "accepted";
    case NnueError::UNREADABLE: return "cannot be read";
    case NnueError::TRUNCATED: return "truncated";
    case NnueError::LONGER: return "longer than its header says";
    case NnueError::MAGIC: return "not a Tavrin network (wrong magic)";
    case NnueError::VERSION: return "another format version";
    case NnueError::ARCHITECTURE: return "another architecture";
    case NnueError::SIZE: return "payload size does not match the architecture";
    case NnueError::CHECKSUM: return "checksum mismatch";
    case NnueError::RANGE: return "feature transformer weights beyond the int16 bound";
    }
    // Reached only by a value outside the enumerators, since each of them has a case above.
    return "refused";
}

std::uint32_t nnue_checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

NnueError nnue_parse(NnueNetwork& net, const unsigned char* data, std::size_t size) {
    if (size < NNUE_HEADER_SIZE) return NnueError::TRUNCATED;
    // Tested before the full length, so a short file of another kind is reported as foreign and
    // not as truncated.
    if (!std::equal(MAGIC, MAGIC + 4, data)) return NnueError::MAGIC;
    Reader header{data + 4};
    if (header.u32() != NNUE_VERSION) return NnueError::VERSION;
    if (header.u32() != NNUE_ARCHITECTURE) return NnueError::ARCHITECTURE;
    if (header.u32() != NNUE_PAYLOAD_SIZE) return NnueError::SIZE;
    const std::uint32_t checksum = header.u32();
    // The header's payload size has just been found equal to the constant, so the constant can
    // stand for it in both length tests.
    if (size < NNUE_HEADER_SIZE + NNUE_PAYLOAD_SIZE) return NnueError::TRUNCATED;
    if (size > NNUE_HEADER_SIZE + NNUE_PAYLOAD_SIZE) return NnueError::LONGER;
    if (nnue_checksum(data + NNUE_HEADER_SIZE, NNUE_PAYLOAD_SIZE) != checksum) return NnueError::CHECKSUM;
    Reader payload{data + NNUE_HEADER_SIZE};
    walk_payload(payload, net);
    nnue_prepare(net);
    // The range test needs the weights in place, so on RANGE net is already filled and prepared.
    return feature_transformer_in_range(net) ? NnueError::NONE : NnueError::RANGE;
}

std::vector<unsigned char> nnue_serialize(const NnueNetwork& net) {
    // The payload is built first because the header holds its size and checksum.
    std::vector<unsigned char> payload;
    payload.reserve(NNUE_PAYLOAD_SIZE);
    Writer w{payload};
    walk_payload(w, net);
    std::vector<unsigned char> file(MAGIC, MAGIC + 4);
    Writer h{file};
    h.u32(NNUE_VERSION);
    h.u32(NNUE_ARCHITECTURE);
    h.u32(static_cast<std::uint32_t>(payload.size()));
    h.u32(nnue_checksum(payload.data(), payload.size()));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

NnueError nnue_read_file(NnueNetwork& net, const char* path, std::string* reason) {
    constexpr std::size_t expected = NNUE_HEADER_SIZE + NNUE_PAYLOAD_SIZE;
    std::vector<unsigned char> data;
    NnueError e = NnueError::UNREADABLE;
    if (std::FILE* f = std::fopen(path, "rb")) {
        // One byte more than the format has tells a longer file without reading all of it.
        data.resize(expected + 1);
        // The vector shrinks to the bytes really read, so its size tells nnue_parse whether the
        // file was short, exact or one byte over.
        data.resize(std::fread(data.data(), 1, data.size(), f));
        // A failed read (a directory opens on some systems and fails here) is no
        // truncated file: the bytes read say nothing of the file's length.
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (!failed) e = nnue_parse(net, data.data(), data.size());
    }
    // Success is reported too, as "accepted".
    if (reason != nullptr) {
        *reason = nnue_error_text(e);
        char sizes[96];
        if (e == NnueError::TRUNCATED) {
            std::snprintf(sizes, sizeof sizes, " (%zu bytes of %zu)", data.size(), expected);
            *reason += sizes;
        } else if (e == NnueError::LONGER) {
            std::snprintf(sizes, sizeof sizes, " (more than %zu bytes)", expected);
            *reason += sizes;
        }
    }
    return e;
}

void nnue_randomize(NnueNetwork& net, std::uint64_t seed, bool extreme) {
    Random r{seed};
    // Typical: about 30 pieces of weights within 12 leave the accumulators around
    // 0..127; the layers' weights are set so that their sums, shifted, spread over it too.
    const int ft_w = extreme ? 1000 : 12;
    // With weights up to 1000, a bias of 700 gives at most 700 + 32 * 1000 = 32700, just inside
    // the range test.
    const int ft_b_lo = extreme ? -700 : 0, ft_b_hi = extreme ? 700 : 64;
    // One generator feeds all the loops in turn, so changing their order or number of draws gives
    // another network for the same seed.
    for (auto& v : net.ft_bias) v = static_cast<std::int16_t>(r.in(ft_b_lo, ft_b_hi));
    for (auto& row : net.ft_weight)
        for (auto& v : row) v = static_cast<std::int16_t>(r.in(-ft_w, ft_w));
    auto weights = [&](auto& rows, int bound) {
        for (auto& row : rows)
            for (auto& v : row) v = static_cast<std::int8_t>(extreme ? r.in(-128, 127) : r.in(-bound, bound));
    };
    auto biases = [&](auto& values, int bound) {
        for (auto& v : values) v = static_cast<std::int32_t>(r.in(extreme ? -(1 << 20) : -bound, extreme ? 1 << 20 : bound));
    };
    weights(net.l1_weight, 6);
    biases(net.l1_bias, 2000);
    weights(net.l2_weight, 16);
    biases(net.l2_bias, 1000);
    for (auto& v : net.out_weight) v = static_cast<std::int8_t>(extreme ? r.in(-128, 127) : r.in(-20, 20));
    net.out_bias = static_cast<std::int32_t>(extreme ? r.in(INT32_MIN, INT32_MAX) : r.in(-200, 200));
    // Comes last, as the prepared fields are derived from the weights and biases drawn above.
    nnue_prepare(net);
}

void nnue_init() {
    if (init_done) return;
    init_done = true;
    // Stops at the first path that nnue_simd_use accepts.
    nnue_simd_use(NnueSimd::AVX2) || nnue_simd_use(NnueSimd::NEON) || nnue_simd_use(NnueSimd::SSE2);
    // A narrower path on request, to show that every path searches the same tree.
    if (const char* wanted = std::getenv("TAVRIN_NNUE_SIMD")) {
        // The name must match exactly; an unknown name, or a path this processor or build lacks,
        // keeps the choice made above.
        for (NnueSimd kind : {NnueSimd::SCALAR, NnueSimd::SSE2, NnueSimd::AVX2, NnueSimd::NEON})
            if (std::strcmp(wanted, nnue_simd_name(kind)) == 0) nnue_simd_use(kind);
    }
    nnue_use_builtin();
}

void nnue_use_builtin() {
    // Cleared first, so an absent or refused built-in network leaves none at all, not the previous
    // one.
    current.reset();
    current_name.clear();
    if (nnue_embedded_size == 0) return;
    auto net = std::make_unique<NnueNetwork>();
    if (nnue_parse(*net, nnue_embedded_data, nnue_embedded_size) != NnueError::NONE) return;
    current = std::move(net);
    current_name = "built-in";
}

// The pointer is valid only until the current network is replaced or dropped, which destroys the
// old one.
const NnueNetwork* nnue_current() { return current.get(); }

const char* nnue_current_name() { return current_name.c_str(); }

NnueError nnue_load(const char* path, std::string* reason) {
    // Allocated on the heap because the weights alone take more than 600 KB.
    auto net = std::make_unique<NnueNetwork>();
    const NnueError e = nnue_read_file(*net, path, reason);
    if (e != NnueError::NONE) return e;
    current = std::move(net);
    current_name = path;
    return e;
}
