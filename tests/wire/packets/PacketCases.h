/*
 * Helpers shared by the packet tests. Byte builders (little-endian words, floats, zero-terminated
 * and counted strings, a packet header) assemble expected bytes. Four case makers wrap a check in
 * a named Case, and RunCases runs each under a trace. GoldenBody and GoldenPacket compare an
 * encoding with golden bytes and also re-encode what those bytes decode to; Decodes hands the
 * decoded value to a check; Fails demands the exact exception text. The error constants and
 * ReadField rebuild the decoder's messages, nesting for fields inside fields.
 */
#pragma once
// Table cases shared by the packet tests: golden bytes both ways, exact decode errors.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "support/Bytes.h"
#include "wire/Packet.h"
#include "wire/Quorvex.h"

namespace vek::test::packets {

// Raised by a read that needs more bytes than remain. Plain bodies throw it bare, while fields
// inside records get it wrapped by ReadField.
inline const std::string kPastEnd = "quorvex::read_stream.read<T>() => Can't read past the end of the stream";
// Raised for a list or counted-string count above the reader's limit; the tests treat 65537 as
// refused and 65536 as accepted.
inline const std::string kContainer =
    "quorvex::binary_walker<Stream, sp_container<T>>.read() => Invalid container size...";
inline const std::string kConstraint = "Constraint not satisfied";

inline std::string ReadField(const std::string& where, const std::string& inner) {
  return "quorvex::serializer.read_object: field '" + where + "' caught exception - " + inner;
}

struct Case {
  std::string name;
  std::function<void()> check;
};

inline void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Le32(std::uint32_t v) {
  return quorvex::to_bytes(v);
}
inline Bytes Le64(std::uint64_t v) {
  return quorvex::to_bytes(v);
}
inline Bytes F32(float v) {
  return quorvex::to_bytes(v);
}
inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
inline Bytes Z(const std::string& s) {
  return Concat({Text(s), Bytes{0}});
}
// A u32 length, the bytes, then a 0 byte that the length does not count: "ok" becomes 02 00 00 00,
// 'o', 'k', 00.
inline Bytes Counted(const std::string& s) {
  return Concat({Le32(static_cast<std::uint32_t>(s.size())), Text(s), Bytes{0}});
}
// Eight fixed bytes, then the type and word 3 as u32s, giving a 16-byte header; GoldenPacket reads
// word 3 back as connection_id.
inline Bytes Header(std::uint32_t type, std::uint32_t word3) {
  return Concat({Hex("4C 41 41 4C 00 00 00 00"), Le32(type), Le32(word3)});
}

// body value -> exact bytes of the expected size, and those bytes -> a value that writes the
// same bytes again.
template <class Body>
Case GoldenBody(std::string name, Body value, Bytes expected, std::size_t size) {
  return {name, [value, expected, size] {
            // Checks the row's own bytes against the stated size, so a golden row with a wrong
            // byte count fails here rather than passing both ways.
            EXPECT_EQ(expected.size(), size);
            EXPECT_EQ(ToHex(quorvex::to_bytes(value)), ToHex(expected));
            EXPECT_EQ(ToHex(quorvex::to_bytes(quorvex::from_bytes<Body>(expected))), ToHex(expected));
          }};
}

// packet object (body and word 3) -> the whole packet, header included.
template <class Body>
Case GoldenPacket(std::string name, Body value, std::uint32_t word3, Bytes expected) {
  return {name, [value, word3, expected] {
            EXPECT_EQ(ToHex(vek::SerializePacket(value, word3)), ToHex(expected));
            quorvex::read_stream s(expected);
            // The header is read from the same stream, so the body read starts right after
            // kPacketHeaderSize bytes.
            const auto header = s.read<vek::PacketHeader>();
            EXPECT_EQ(header.type, static_cast<std::uint32_t>(Body::packet_type));
            EXPECT_EQ(header.connection_id, word3);
            EXPECT_EQ(ToHex(quorvex::to_bytes(quorvex::read<Body>(s))),
                      ToHex(Bytes(expected.begin() + vek::kPacketHeaderSize, expected.end())));
          }};
}

// bytes -> a value; `check` looks at it.
template <class Body>
Case Decodes(std::string name, Bytes bytes, std::function<void(const Body&)> check) {
  return {name, [bytes, check] { check(quorvex::from_bytes<Body>(bytes)); }};
}

template <class Body>
Case Fails(std::string name, Bytes bytes, std::string text) {
  return {name, [bytes, text] {
            try {
              (void)quorvex::from_bytes<Body>(bytes);
              ADD_FAILURE() << "decoded without error";
            } catch (const std::runtime_error& e) {
              EXPECT_EQ(e.what(), text);
            }
          }};
}

}  // namespace vek::test::packets
