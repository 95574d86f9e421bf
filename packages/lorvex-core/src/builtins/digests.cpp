// Digests (MD2, MD5, the SHA family) and HMAC, with the Crypto built-ins
// that return them as hexadecimal text or as binary values.
#include "builtins/digests.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "builtins/library.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// ---- MD2 (RFC 1319) ------------------------------------------------------------------

constexpr std::array<std::uint8_t, 256> kMd2Pi = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20};

// Running MD2 state: x is the 48-byte work buffer whose first 16 bytes end as the digest, checksum
// accumulates over every padded block, and last carries the previous checksum byte between blocks.
struct Md2State {
    std::array<std::uint8_t, 48> x{};
    std::array<std::uint8_t, 16> checksum{};
    std::uint8_t last = 0;
};

// Folds one 16-byte block into the state; update_checksum is false only for the final pass, where
// the block is the checksum itself and must not change it.
void md2_process_block(Md2State& state, const std::uint8_t* block, bool update_checksum) {
    if (update_checksum) {
        for (std::size_t j = 0; j < 16; ++j) {
            // The checksum chains byte to byte and block to block through last, so blocks must be
            // processed in order.
            state.checksum[j] ^= kMd2Pi[block[j] ^ state.last];
            state.last = state.checksum[j];
        }
    }
    // Bytes 16 to 31 take the block and bytes 32 to 47 the XOR of the block with the current
    // digest bytes 0 to 15.
    for (std::size_t j = 0; j < 16; ++j) {
        state.x[16 + j] = block[j];
        state.x[32 + j] = static_cast<std::uint8_t>(state.x[16 + j] ^ state.x[j]);
    }
    std::uint8_t t = 0;
    // Eighteen passes over all 48 bytes; t carries from byte to byte and gains the round number
    // after each pass.
    for (std::size_t round = 0; round < 18; ++round) {
        for (std::uint8_t& b : state.x) t = b ^= kMd2Pi[t];
        t = static_cast<std::uint8_t>(t + round);
    }
}

// ---- MD5 (RFC 1321) ------------------------------------------------------------------

constexpr std::array<std::uint32_t, 64> kMd5Sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Indexed as (i / 16) * 4 + i % 4, so each group of sixteen steps cycles through its own four
// shift amounts; step 17 uses index 5, a shift of 9.
constexpr std::array<int, 16> kMd5Shifts = {7, 12, 17, 22, 5, 9,  14, 20,
                                            4, 11, 16, 23, 6, 10, 15, 21};

// Callers pass only shift amounts from kMd5Shifts, all between 4 and 23, so both shifts stay
// inside the 32-bit width.
std::uint32_t rotate_left(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Consumes only whole 64-byte blocks and ignores any shorter remainder, so callers must pad first,
// as md5_digest does.
void md5_process_blocks(std::array<std::uint32_t, 4>& state, std::string_view blocks) {
    for (std::size_t offset = 0; offset + 64 <= blocks.size(); offset += 64) {
        std::uint32_t m[16];
        for (std::size_t i = 0; i < 16; ++i) {
            m[i] = 0;
            // Each message word is read little-endian: byte k of the group lands at bits 8k.
            for (std::size_t k = 0; k < 4; ++k)
                m[i] |= std::uint32_t{static_cast<unsigned char>(blocks[offset + 4 * i + k])}
                        << (8 * k);
        }
        // Works on copies of the four state words and adds them back after all 64 steps, per
        // block.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t f;
            std::size_t g;
            // The four groups of sixteen steps differ in their mixing function and in the order
            // they visit the message words through g.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            std::uint32_t rotated =
                rotate_left(a + f + kMd5Sines[i] + m[g], kMd5Shifts[(i / 16) * 4 + i % 4]);
            // Rotates the registers: the old d becomes a, and b advances by the rotated sum.
            a = d;
            d = c;
            c = b;
            b = b + rotated;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

// ---- SHA family through libcrypto ------------------------------------------------------

std::string evp_digest(const EVP_MD* md, std::string_view bytes) {
    // The buffer is sized for the largest digest; size reports the real length, 32 bytes for
    // SHA-256, so the returned string has exactly the digest's bytes.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
    return std::string(reinterpret_cast<const char*>(out), size);
}

// Trimmed, ASCII upper-cased, "_" written as "-".
EvalResult<std::string> normalize_algorithm_name(const Value& algorithm) {
    // Example: " sha_256 " is trimmed, upper-cased and given a hyphen, becoming "SHA-256".
    LORVEX_TRY(std::string text, to_text_within_bound(algorithm));
    std::string name(trim(text));
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '_') c = '-';
    }
    return name;
}

}  // namespace

std::string md2_digest(std::string_view bytes) {
    Md2State state;
    // Padding is always 1 to 16 bytes, each equal to the pad length: 5 input bytes get 11 bytes of
    // value 11, while 16 bytes get a whole extra block of 16s.
    std::size_t pad = 16 - bytes.size() % 16;
    std::string padded(bytes);
    padded.append(pad, static_cast<char>(pad));
    for (std::size_t i = 0; i < padded.size(); i += 16)
        md2_process_block(state, reinterpret_cast<const std::uint8_t*>(padded.data() + i), true);
    // The checksum, complete only after every padded block, is fed as one last block without
    // updating itself.
    std::array<std::uint8_t, 16> checksum = state.checksum;
    md2_process_block(state, checksum.data(), false);
    // The digest is the first 16 bytes of the work buffer.
    return std::string(reinterpret_cast<const char*>(state.x.data()), 16);
}

std::string md5_digest(std::string_view bytes) {
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Whole 64-byte blocks are hashed straight from the input; only the tail is copied for
    // padding.
    std::size_t whole = bytes.size() / 64 * 64;
    md5_process_blocks(state, bytes.substr(0, whole));
    std::string tail(bytes.substr(whole));
    // The tail gets 0x80 and zeros up to 56 bytes modulo 64, leaving room for the 8-byte length:
    // 10 tail bytes become one 64-byte block, 60 tail bytes become two.
    tail += static_cast<char>(0x80);
    while (tail.size() % 64 != 56) tail += '\0';
    // The length is counted in bits and written little-endian in the last 8 bytes.
    std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int k = 0; k < 8; ++k) tail += static_cast<char>((bits >> (8 * k)) & 0xFF);
    md5_process_blocks(state, tail);
    std::string out;
    // The digest is the four state words, each written low byte first, 16 bytes in all.
    for (std::uint32_t word : state)
        for (int k = 0; k < 4; ++k) out += static_cast<char>((word >> (8 * k)) & 0xFF);
    return out;
}

// Both the plain and the hyphenated SHA names are accepted after normalisation; any other name is
// an unsupported error rather than a fallback digest.
EvalResult<std::string> compute_digest(const Value& content, const Value& algorithm) {
    LORVEX_TRY(std::string bytes, to_binary_bytes(content));
    LORVEX_TRY(std::string name, normalize_algorithm_name(algorithm));
    if (name == "MD2") return md2_digest(bytes);
    if (name == "MD5") return md5_digest(bytes);
    if (name == "SHA1" || name == "SHA-1") return evp_digest(EVP_sha1(), bytes);
    if (name == "SHA256" || name == "SHA-256") return evp_digest(EVP_sha256(), bytes);
    if (name == "SHA384" || name == "SHA-384") return evp_digest(EVP_sha384(), bytes);
    if (name == "SHA512" || name == "SHA-512") return evp_digest(EVP_sha512(), bytes);
    return unsupported("hash algorithm " + name);
}

EvalResult<std::string> compute_hmac(const Value& secret, const Value& content,
                                     const Value& algorithm) {
    LORVEX_TRY(std::string key, to_binary_bytes(secret));
    LORVEX_TRY(std::string message, to_binary_bytes(content));
    LORVEX_TRY(std::string name, normalize_algorithm_name(algorithm));
    const EVP_MD* md = nullptr;
    std::size_t block = 0;
    // The block size is the hash's input block, 64 bytes for SHA-256 and 128 for SHA-512, and
    // sizes both the key and the pads.
    if (name == "HMACSHA256" || name == "HMAC-SHA256") {
        md = EVP_sha256();
        block = 64;
    } else if (name == "HMACSHA512" || name == "HMAC-SHA512") {
        md = EVP_sha512();
        block = 128;
    } else {
        return unsupported("hmac algorithm " + name);
    }
    // A key longer than the block is first replaced by its digest, then every key is zero-padded
    // to exactly block bytes, so the loop below can index key[i] for each i.
    if (key.size() > block) key = evp_digest(md, key);
    key.resize(block, '\0');
    std::string inner(block, '\0'), outer(block, '\0');
    for (std::size_t i = 0; i < block; ++i) {
        inner[i] = static_cast<char>(key[i] ^ 0x36);
        outer[i] = static_cast<char>(key[i] ^ 0x5C);
    }
    // The result is H(outer pad followed by H(inner pad followed by message)), the inner hash
    // finished first.
    return evp_digest(md, outer + evp_digest(md, inner + message));
}

namespace {

// Two lowercase hex digits per byte, high nibble first: byte 0xAB gives "ab".
std::string hex_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// The algorithm is fixed by the caller, so only the content can make this fail.
EvalResult<Value> call_hash_hex(const Value& content, std::string_view algorithm) {
    LORVEX_TRY(std::string digest, compute_digest(content, Value::string(algorithm)));
    return Value::string(hex_text(digest));
}

// Unlike the fixed-name built-ins, the digest comes back as a binary value rather than hex text.
EvalResult<Value> call_hash_with(const Value& content, const Value& algorithm) {
    LORVEX_TRY(std::string digest, compute_digest(content, algorithm));
    return make_binary_marker(std::string_view(digest));
}

EvalResult<Value> builtin_Crypto_MD5(CallContext& call) {
    return call_hash_hex(call.arg(0), "MD5");
}
EvalResult<Value> builtin_Crypto_SHA1(CallContext& call) {
    return call_hash_hex(call.arg(0), "SHA-1");
}
EvalResult<Value> builtin_Crypto_hashWith(CallContext& call) {
    return call_hash_with(call.arg(0), call.arg(1));
}
EvalResult<Value> builtin_Crypto_HMACWith(CallContext& call) {
    LORVEX_TRY(std::string mac, compute_hmac(call.arg(0), call.arg(1), call.arg(2)));
    return Value::string(hex_text(mac));
}
EvalResult<Value> builtin_Crypto_HMACBinary(CallContext& call) {
    LORVEX_TRY(std::string mac, compute_hmac(call.arg(0), call.arg(1), call.arg(2)));
    return make_binary_marker(std::string_view(mac));
}

}  // namespace

void register_digest_builtins(BuiltinTable& table) {
    table.add("Crypto::MD5", {1}, builtin_Crypto_MD5);
    table.add("Crypto::SHA1", {1}, builtin_Crypto_SHA1);
    table.add("Crypto::hashWith", {2}, builtin_Crypto_hashWith);
    // The bare "hashWith" goes through the shared builtin_binary_call entry; its function,
    // call_hash_with, is added under the same name by register_digest_binary_builtins.
    table.add("hashWith", {2}, builtin_binary_call);
    table.add("Crypto::HMACWith", {3}, builtin_Crypto_HMACWith);
    table.add("Crypto::HMACBinary", {3}, builtin_Crypto_HMACBinary);
}

void register_digest_binary_builtins(BinaryBuiltinTable& table) {
    table.add("hashWith", call_hash_with);
}

}  // namespace lorvex
