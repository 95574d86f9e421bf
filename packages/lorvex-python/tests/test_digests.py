"""Digests (MD2, MD5, SHA-1/256/384/512) and HMAC through the Crypto
built-ins and `hashWith`: the standards' test vectors, algorithm names,
the bytes each kind of value digests, and the errors."""

import hashlib
import hmac
import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, unsupported


def binary(data):
    return {"__lorvex_binary": list(data)}


def invalid_json(message):
    text = "Invalid JSON value: " + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"

# RFC 1319 and RFC 1321, appendix A.5 of each.
RFC_VECTORS = [
    ("MD2", "", "8350e5a3e24c153df2275c9f80692773"),
    ("MD2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"),
    ("MD2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"),
    ("MD2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"),
    ("MD2", "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"),
    ("MD2", ALNUM, "da33def2a42df13975352846c30338cd"),
    ("MD2", "1234567890" * 8, "d5976f79d83d3a0dc9806c3c66f3efd8"),
    ("MD5", "", "d41d8cd98f00b204e9800998ecf8427e"),
    ("MD5", "a", "0cc175b9c0f1b6a831c399e269772661"),
    ("MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"),
    ("MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"),
    ("MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"),
    ("MD5", ALNUM, "d174ab98d277d9f5a5611c2c9f419d9f"),
    ("MD5", "1234567890" * 8, "57edf4a22be3c955ac49da2e2107b67a"),
    # FIPS 180-4 examples.
    ("SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"),
    ("SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
    ("SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
    ("SHA-384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"),
    ("SHA-512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"),
]


@pytest.mark.parametrize("algorithm, message, digest", RFC_VECTORS)
def test_standard_vectors(strict, algorithm, message, digest):
    result = strict.execute("hashWith(payload.m, payload.a)", {"m": message, "a": algorithm})
    assert result.hex() == digest


def test_md_digests_across_block_boundaries(strict):
    # Lengths around the 16-byte MD2 block and the 56/64-byte MD5 padding limits.
    for n in [15, 16, 17, 55, 56, 57, 63, 64, 65, 127, 128, 1000]:
        data = (bytes(range(256)) * 4)[:n]
        assert strict.execute("Crypto::MD5(payload)", binary(data)) == hashlib.md5(data).hexdigest()
        assert strict.execute('hashWith(payload, "md2")', binary(data)) == md2_reference(data)


def md2_reference(data):
    # The standard's construction, for lengths that no fixed vector covers.
    pi = bytes(int(x) for x in MD2_PI.split())
    pad = 16 - len(data) % 16
    data = data + bytes([pad]) * pad
    c, last = [0] * 16, 0
    for i in range(0, len(data), 16):
        for j in range(16):
            c[j] ^= pi[data[i + j] ^ last]
            last = c[j]
    data += bytes(c)
    x = [0] * 48
    for i in range(0, len(data), 16):
        for j in range(16):
            x[16 + j] = data[i + j]
            x[32 + j] = x[16 + j] ^ x[j]
        t = 0
        for r in range(18):
            for k in range(48):
                x[k] ^= pi[t]
                t = x[k]
            t = (t + r) % 256
    return bytes(x[:16])


MD2_PI = """
41 46 67 201 162 216 124 1 61 54 84 161 236 240 6 19 98 167 5 243 192 199 115 140 152 147 43 217
188 76 130 202 30 155 87 60 253 212 224 22 103 66 111 24 138 23 229 18 190 78 196 214 218 158 222
73 160 251 245 142 187 47 238 122 169 104 121 145 21 178 7 63 148 194 16 137 11 34 95 33 128 127
93 154 90 144 50 39 53 62 204 231 191 247 151 3 255 25 48 179 72 165 181 209 215 94 146 42 172 86
170 198 79 184 56 210 150 164 125 182 118 252 107 226 156 116 4 241 69 157 112 89 100 113 135 32
134 91 207 101 230 45 168 2 27 96 37 173 174 176 185 246 28 70 97 105 52 64 126 15 85 71 163 35
221 81 175 58 195 92 249 206 186 197 234 38 44 83 13 110 133 40 132 9 211 223 205 244 65 129 77 82
106 220 55 200 108 193 171 250 36 225 123 8 12 189 177 74 120 136 149 139 227 99 232 109 233 203
213 254 59 0 29 57 242 239 183 14 102 88 208 228 166 119 114 248 235 117 75 10 49 68 80 180 143 237
31 26 219 153 141 51 159 17 131 20
"""

CASES = [
    ('Crypto::MD5("abc")', None, "900150983cd24fb0d6963f7d28e17f72"),
    ('Crypto::SHA1("abc")', None, "a9993e364706816aba3e25717850c26c9cd0d89d"),
    ('Crypto::hashWith("abc", "SHA1")', None, bytes.fromhex("a9993e364706816aba3e25717850c26c9cd0d89d")),
    # Every kind of content digests the bytes of its text; a binary its bytes.
    ("Crypto::MD5(null)", None, hashlib.md5(b"").hexdigest()),
    ("Crypto::MD5(123)", None, hashlib.md5(b"123").hexdigest()),
    ("Crypto::MD5(1.50)", None, hashlib.md5(b"1.50").hexdigest()),
    ("Crypto::MD5(true)", None, hashlib.md5(b"true").hexdigest()),
    ('Crypto::MD5({a: [1, "x"]})', None, hashlib.md5(b'{"a":[1,"x"]}').hexdigest()),
    ('Crypto::MD5("é")', None, hashlib.md5("é".encode()).hexdigest()),
    ("Crypto::SHA1(payload)", binary(b"abc"), hashlib.sha1(b"abc").hexdigest()),
    ("Crypto::MD5(payload)", {"__lorvex_binary": [1, 300]}, invalid_json("invalid binary byte 300")),
    ('hashWith(payload, "nope")', {"__lorvex_binary": "x"}, invalid_json("invalid binary marker")),
    # Algorithm names: trimmed, upper-cased, "_" read as "-".
    ('hashWith("a", "sha_256")', None, hashlib.sha256(b"a").digest()),
    ('hashWith("a", " Sha-256 ")', None, hashlib.sha256(b"a").digest()),
    ('hashWith("a", "SHA256")', None, hashlib.sha256(b"a").digest()),
    ('hashWith("a", "sha512")', None, hashlib.sha512(b"a").digest()),
    ('hashWith("a", "sha-384")', None, hashlib.sha384(b"a").digest()),
    ('hashWith("a", "md5")', None, hashlib.md5(b"a").digest()),
    ('hashWith("a", "SHA-224")', None, unsupported("hash algorithm SHA-224")),
    ('hashWith("a", "sha3_256")', None, unsupported("hash algorithm SHA3-256")),
    ('hashWith("a", "SHA 256")', None, unsupported("hash algorithm SHA 256")),
    ('hashWith("a", null)', None, unsupported("hash algorithm ")),
    ('Crypto::hashWith("a", "")', None, unsupported("hash algorithm ")),
    # Counts the rows do not accept.
    ('Crypto::MD5("a", "b")', None, unsupported('Crypto::MD5("a", "b")')),
    ('hashWith("a")', None, unsupported('hashWith("a")')),
    ('Crypto::HMACWith("k", "m")', None, unsupported('Crypto::HMACWith("k", "m")')),
    ('Crypto::HMACBinary("k", "m")', None, unsupported('Crypto::HMACBinary("k", "m")')),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_digest_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_hash_with_returns_a_binary_of_byte_items(strict):
    assert strict.execute('typeOf(hashWith("a", "md5"))', None) == "Binary"
    assert strict.execute('sizeOf(hashWith("a", "md5"))', None) == 16
    items = strict.execute('hashWith("a", "md5")', None, render_output=False)
    assert items == hashlib.md5(b"a").digest()


# RFC 4231 test cases 1, 2 and 6.
HMAC_VECTORS = [
    (b"\x0b" * 20, b"Hi There", "HmacSHA256",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"),
    (b"\x0b" * 20, b"Hi There", "HmacSHA512",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"),
    (b"Jefe", b"what do ya want for nothing?", "HMAC_SHA256",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"),
    (b"\xaa" * 131, b"Test Using Larger Than Block-Size Key - Hash Key First", "hmac-sha256",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"),
    (b"\xaa" * 131, b"Test Using Larger Than Block-Size Key - Hash Key First", "HMAC-SHA512",
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
     "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"),
]


@pytest.mark.parametrize("key, message, algorithm, mac", HMAC_VECTORS)
def test_hmac_vectors(strict, key, message, algorithm, mac):
    payload = {"k": binary(key), "m": binary(message), "a": algorithm}
    assert strict.execute("Crypto::HMACWith(payload.k, payload.m, payload.a)", payload) == mac
    assert strict.execute("Crypto::HMACBinary(payload.k, payload.m, payload.a)", payload) == bytes.fromhex(mac)


@pytest.mark.parametrize("size", [63, 64, 65, 127, 128, 129])
def test_hmac_keys_around_the_block_size(strict, size):
    key = bytes((i * 7) % 256 for i in range(size))
    payload = {"k": binary(key), "m": "message"}
    for name, hash_name in [("HmacSHA256", "sha256"), ("HmacSHA512", "sha512")]:
        expected = hmac.new(key, b"message", hash_name).hexdigest()
        assert strict.execute(f'Crypto::HMACWith(payload.k, payload.m, "{name}")', payload) == expected


HMAC_CASES = [
    ("Crypto::HMACWith(null, null, \"HmacSHA256\")", None, hmac.new(b"", b"", "sha256").hexdigest()),
    ('Crypto::HMACWith("key", 42, "hmacsha512")', None, hmac.new(b"key", b"42", "sha512").hexdigest()),
    ('Crypto::HMACWith("k", "m", "HmacSHA1")', None, unsupported("hmac algorithm HMACSHA1")),
    ('Crypto::HMACWith("k", "m", "HmacSHA384")', None, unsupported("hmac algorithm HMACSHA384")),
    ('Crypto::HMACBinary("k", "m", "sha256")', None, unsupported("hmac algorithm SHA256")),
    ('Crypto::HMACWith(payload, "m", "x")', {"__lorvex_binary": 1}, invalid_json("invalid binary marker")),
    ('Crypto::HMACWith("k", payload, "x")', {"__lorvex_binary": [-1]}, invalid_json("invalid binary byte -1")),
]


@pytest.mark.parametrize("script, payload, expected", HMAC_CASES)
def test_hmac_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)
