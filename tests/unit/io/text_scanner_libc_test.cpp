// The scanner must read exactly as the C library's stdio does on the same bytes:
// each case runs one script of reads through fscanf/fgets/fgetc on a temporary file
// and through the scanner (on the file and on memory), comparing after every step
// the outcome, the value bit for bit, the position and the end-of-file flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "io/text_scanner.h"

using postdata::io::TextScanner;

namespace {

struct Step {
  bool ok = false;
  std::string value; // bytes of the value read (numbers bit for bit)
  long pos = 0;
  bool eof = false;
  bool operator==(const Step& o) const {
    return ok == o.ok && value == o.value && pos == o.pos && eof == o.eof;
  }
};

template <typename T> std::string bytesOf(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string describe(const Step& s) {
  std::ostringstream o;
  o << "ok=" << s.ok << " pos=" << s.pos << " eof=" << s.eof << " value=";
  for (unsigned char c : s.value.substr(0, 40))
    o << std::hex << int(c) << ' ';
  return o.str();
}

// One operation of a script: a letter and an optional number.
//   d %d   l %ld   u %u   f %f   g %lf   s %Ns (N, default 1023)   L fgets(N)
//   c fgetc   p peek (getc + ungetc)   k skip to after '\n'   w fscanf(" ")
//   r rewind   S fseek(N)   G read N reals in one call (N times %lf)   F the same as floats
//   B fgets(N) into a caller buffer (the scanner's char* overload)
//   K N line reads of 1024 bytes dropped   J the same with 8 bytes (long lines)
// A trailing '*' repeats the operation while it succeeds.
struct Op {
  char code;
  long arg;
  bool repeat;
};

std::vector<Op> parseScript(const std::string& script) {
  std::vector<Op> ops;
  std::istringstream in(script);
  std::string tok;
  while (in >> tok) {
    Op op{tok[0], -1, false};
    std::string rest = tok.substr(1);
    if (!rest.empty() && rest.back() == '*') {
      op.repeat = true;
      rest.pop_back();
    }
    if (!rest.empty())
      op.arg = std::stol(rest);
    ops.push_back(op);
  }
  return ops;
}

// Up to n reals read one by one with format, as the bytes of the values read.
template <typename T> std::string scanfReals(FILE* f, const char* format, long n) {
  std::string bytes;
  for (long i = 0; i < n; ++i) {
    T v;
    if (std::fscanf(f, format, &v) != 1)
      break;
    bytes += bytesOf(v);
  }
  return bytes;
}

Step runLibc(FILE* f, const Op& op) {
  Step s;
  switch (op.code) {
  case 'd': {
    int v;
    s.ok = std::fscanf(f, "%d", &v) == 1;
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'l': {
    long v;
    s.ok = std::fscanf(f, "%ld", &v) == 1;
    if (s.ok)
      s.value = bytesOf(static_cast<long long>(v));
    break;
  }
  case 'u': {
    unsigned v;
    s.ok = std::fscanf(f, "%u", &v) == 1;
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'f': {
    float v;
    s.ok = std::fscanf(f, "%f", &v) == 1;
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'g': {
    double v;
    s.ok = std::fscanf(f, "%lf", &v) == 1;
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 's': {
    long width = op.arg > 0 ? op.arg : 1023;
    std::vector<char> buf(width + 1);
    std::string fmt = "%" + std::to_string(width) + "s%n";
    int n = 0;
    s.ok = std::fscanf(f, fmt.c_str(), buf.data(), &n) == 1;
    if (s.ok) // the word may hold NUL bytes: take what was consumed
      s.value.assign(buf.data(), std::strlen(buf.data()));
    break;
  }
  case 'L':
  case 'B': {
    long size = op.arg >= 0 ? op.arg : 1024;
    std::vector<char> buf(size + 1, '\x7f');
    long before = std::ftell(f);
    s.ok = std::fgets(buf.data(), static_cast<int>(size), f) != nullptr;
    if (s.ok) // NUL bytes may be stored: the position tells how many bytes came
      s.value.assign(buf.data(), std::ftell(f) - before);
    break;
  }
  case 'c': {
    int c = std::fgetc(f);
    s.ok = c != EOF;
    s.value = bytesOf(c);
    break;
  }
  case 'p': {
    int c = std::getc(f);
    if (c != EOF)
      std::ungetc(c, f);
    s.ok = c != EOF;
    s.value = bytesOf(c);
    break;
  }
  case 'G':
    s.ok = true;
    s.value = scanfReals<double>(f, "%lf", op.arg);
    break;
  case 'F':
    s.ok = true;
    s.value = scanfReals<float>(f, "%f", op.arg);
    break;
  case 'K':
  case 'J': {
    char buf[1024];
    const int size = op.code == 'K' ? 1024 : 8;
    uint64_t reads = 0;
    for (long i = 0; i < op.arg && std::fgets(buf, size, f); ++i)
      ++reads;
    s.ok = true;
    s.value = bytesOf(reads);
    break;
  }
  case 'k': {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    s.ok = true;
    break;
  }
  case 'w':
    std::fscanf(f, " ");
    s.ok = true;
    break;
  case 'r':
    std::rewind(f);
    s.ok = true;
    break;
  case 'S':
    s.ok = std::fseek(f, op.arg, SEEK_SET) == 0;
    break;
  default:
    ADD_FAILURE() << "unknown op " << op.code;
  }
  s.pos = std::ftell(f);
  s.eof = std::feof(f) != 0;
  return s;
}

// One batch read of up to n reals, as the bytes of the values read.
template <typename T, typename Read> std::string scannerReals(long n, Read&& read) {
  std::vector<T> v(static_cast<size_t>(n));
  const size_t got = read(v.data(), v.size());
  std::string bytes;
  for (size_t i = 0; i < got; ++i)
    bytes += bytesOf(v[i]);
  return bytes;
}

Step runScanner(TextScanner& t, const Op& op) {
  Step s;
  switch (op.code) {
  case 'd': {
    int v;
    s.ok = t.readInt(v);
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'l': {
    long long v;
    s.ok = t.readInt64(v);
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'u': {
    unsigned v;
    s.ok = t.readUnsigned(v);
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'f': {
    float v;
    s.ok = t.readFloat(v);
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 'g': {
    double v;
    s.ok = t.readDouble(v);
    if (s.ok)
      s.value = bytesOf(v);
    break;
  }
  case 's': {
    std::string w;
    s.ok = t.readWord(w, op.arg > 0 ? op.arg : 1023);
    if (s.ok)
      s.value = w.substr(0, std::strlen(w.c_str()));
    break;
  }
  case 'L': {
    std::string line;
    s.ok = t.readLine(line, op.arg >= 0 ? op.arg : 1024);
    if (s.ok)
      s.value = line;
    break;
  }
  case 'B': {
    size_t size = op.arg >= 0 ? op.arg : 1024;
    std::vector<char> buf(size + 1, '\x7f');
    size_t n = 0;
    s.ok = t.readLine(buf.data(), size, &n);
    if (s.ok) {
      EXPECT_EQ(buf[n], '\0');
      s.value.assign(buf.data(), n);
    }
    break;
  }
  case 'c': {
    int c = t.get();
    s.ok = c != -1;
    s.value = bytesOf(c);
    break;
  }
  case 'p': {
    int c = t.peek();
    s.ok = c != -1;
    s.value = bytesOf(c);
    break;
  }
  case 'G':
    s.ok = true;
    s.value =
        scannerReals<double>(op.arg, [&](double* v, size_t n) { return t.readDoubles(v, n); });
    break;
  case 'F':
    s.ok = true;
    s.value = scannerReals<float>(op.arg, [&](float* v, size_t n) { return t.readFloats(v, n); });
    break;
  case 'K':
  case 'J':
    s.ok = true;
    s.value = bytesOf(t.skipLines(op.arg < 0 ? 0 : op.arg, op.code == 'K' ? 1024 : 8));
    break;
  case 'k':
    t.skipLine();
    s.ok = true;
    break;
  case 'w':
    t.skipWhitespace();
    s.ok = true;
    break;
  case 'r':
    t.rewind();
    s.ok = true;
    break;
  case 'S':
    s.ok = t.seek(op.arg);
    break;
  }
  s.pos = static_cast<long>(t.tell());
  s.eof = t.eof();
  return s;
}

struct Case {
  std::string name;
  std::string input;
  const char* script;
};

constexpr size_t kBlock = size_t(1) << 20; // the scanner's block size

std::vector<Case> cases() {
  std::string bigDigits = "1" + std::string(400, '0');
  std::string tinyDigits = "0." + std::string(400, '0') + "1";
  std::string longMantissa = std::string(5000, '9') + ".5e-4990";
  std::vector<Case> c = {
      {"empty", "", "d g L c p k w s d"},
      {"only blanks", " \t\r\n\v\f ", "g c"},
      {"ints", "0 7 -12 +5 007 -0 +0", "d*"},
      {"int stops at non-digit", "12abc 3.9 0x1A", "d s d c d s"},
      {"int lone signs", "- 5 + 6 +-1 -+1 -", "d d d d c d d c d d d"},
      {"int out of range",
       "2147483647 2147483648 -2147483648 -2147483649 4294967296 4294967297 "
       "9223372036854775807 9223372036854775808 -9223372036854775809 "
       "99999999999999999999999 -99999999999999999999999",
       "d*"},
      {"long out of range",
       "9223372036854775807 9223372036854775808 -9223372036854775808 "
       "-9223372036854775809 18446744073709551616 -99999999999999999999",
       "l*"},
      {"unsigned",
       "0 4294967295 4294967296 -1 -4294967295 18446744073709551615 "
       "18446744073709551616 -18446744073709551616 +3",
       "u*"},
      {"int at end without newline", "42", "d d"},
      {"reals", "1 -2.5 +3.25 .5 5. -.5 1e3 1E-3 1.e5 -0 0.0 007.5 1e+2", "g*"},
      {"real incomplete exponent", "1e 2e+ 3e- 4E+x 5ee 6e5e 7e-+", "g c g g g c g c g c g c"},
      {"real incomplete at end", "1.5e-", "g g"},
      {"real lone pieces", ". - + -. +. .e5 e5 +-1 -x", "g c g g g g c g c g s g c g c"},
      {"inf and nan", "inf -inf +INF infinity -Infinity INFINITYx nan -nan NaN nan(123) infx",
       "g* s g* c g*"},
      {"broken inf and nan", "inx infin nax in infinit", "g c g g g c g g"},
      {"broken inf at end", "infinit", "g g"},
      {"inf at end", "-inf", "g"},
      {"hex", "0x1p3 -0x1.8p1 0X1P-2 0x1e3 0x.8 0xA.Bp+2 0x1p 0x1p+ 0x10", "g*"},
      {"hex broken", "0x 0xg 0xp3 -0x +0x1 0x.p1 00x1", "g c g c g c g c g g g c g c g"},
      {"hex at end", "0x", "g g"},
      {"huge and tiny reals",
       "1e308 1.7976931348623157e308 1.7976931348623159e308 1e309 -1e400 "
       "1e99999999999999999999 1e-99999999999999999999 2.2250738585072014e-308 "
       "4.9e-324 2.4703282292062327e-324 2.4703282292062328e-324 1e-400 -1e-400 " +
           bigDigits + " " + tinyDigits + " " + longMantissa,
       "g*"},
      {"hex huge and tiny",
       "0x1p1023 0x1p1024 -0x1p1024 0x1p-1074 0x1p-1075 0x1.8p-1075 0x1p-1076 "
       "0x1.fffffffffffff8p1023 0x0.00000000000000000001p0",
       "g*"},
      {"floats",
       "1 0.1 3.4028234e38 3.4028236e38 1e39 -1e39 1e-45 1e-46 1.4e-45 0.7e-45 "
       "16777217 0x1p-149 0x1p-150 0x1.000002p0 inf nan 1e",
       "f*"},
      {"float rounding", "1.00000005960464477539062500001 1.000000059604644775390625", "f*"},
      {"CRLF lines", "1\r\n2.5\r\nthird line\r\n", "d g L L L"},
      {"tabs and form feeds", "\t1\t\v2\f\r3", "d d d d"},
      {"NUL bytes",
       std::string("12\0"
                   "34 5\0x\nab\0cd\n",
                   16),
       "d c d c d c c L L"},
      {"NUL inside word", std::string("ab\0cd ef", 8), "s s s"},
      {"line longer than buffer", std::string(250, 'x') + "\nnext\n",
       "L100 L100 L100 L100 L100 L100"},
      {"line exactly buffer", std::string(99, 'y') + "\n" + std::string(99, 'z'),
       "L100 L100 L100 L100"},
      {"tiny line buffers", "ab\ncd", "L1 L0 L2 L2 L2 L3 L3 L3"},
      {"caller line buffer", std::string("ab\0c\nd\r\nlonger line\nz", 21),
       "B1 B0 B B3 B B5 B5 B B"},
      {"no trailing newline", "last", "L L"},
      {"word widths", "abcdefgh ij", "s3 s3 s3 s3 s s"},
      {"word at end", "word", "s s"},
      {"skip rest of line", "abc 1\n\n2 x\nlast", "d k d k k d k d k k"},
      {"chars and peek", "a\nb", "p c p c p c p c p"},
      {"seek and rewind", "10 20 30\n40 50", "d d S3 d S100 d c g r d S0 L S9 L S14 c c"},
      {"seek past end then rewind", "1 2", "S1000 d c p r d d d"},
      {"read after eof", "5", "d d r g g c r L L"},
      {"hex in int", "0x10 0X 0", "d s d s d"},
      {"mixed in one line", "3 4\n1.5 -2e-3 .25\n", "d d k g* L"},
      {"batch", "1 2.5 -3e1 +4 .5 nan(7) 7e 8 9 y 10", "G3 G0 G20 c G2"},
      // Plain decimals at the limits of exact conversion by one division, and the
      // bytes after a number that make it go on.
      {"skipped line reads", "a\n\nbb\n" + std::string(2000, 'c') + "\nd\nlast",
       "K0 K1 K1 c K2 K1 K1 K1 K5 K1 K1"},
      {"skipped short reads", "abcdefghijklmnop\nabcdefg\nabcdefgh\n\nx",
       "J1 J1 c J1 J1 J1 J2 J1 J1 J1"},
      {"skipped reads after other reads", "1 2\n3 4 5\n\n6", "d K1 d d K2 d K1 K0 d"},
  };

  // Tokens and lines straddling the scanner's block boundary, at several offsets.
  for (size_t back : {1, 2, 3, 5, 9, 17}) {
    std::string pad(kBlock - back, ' ');
    c.push_back({"real across block", pad + "-1.2345678901234567e+10 7", "g d d"});
    c.push_back({"hex real across block", pad + "0x1.8p3 1e", "g g g"});
    c.push_back({"batch across block", pad + "1.5 -2 0x1p1 3 inf 4e 5 x 6", "G10 c G3"});
    c.push_back({"inf across block", pad + "infinity nan", "g g g"});
    c.push_back({"int across block", pad + "-123456789 +9", "d d d"});
    c.push_back({"word across block", pad + "abcdefghijklmnop q", "s s s"});
    c.push_back({"line across block", std::string(kBlock - back, 'a') + "bcdefgh\nxyz",
                 "L10000 L2000000 L L"});
    c.push_back({"CRLF across block", std::string(kBlock - back, '\n') + "\r\n5", "d"});
    c.push_back({"plain decimal across block", pad + "-2490.010 1", "f f f"});
    c.push_back({"skipped reads across block",
                 "x\n" + std::string(kBlock - back - 2, 'y') + "\nz\n" + std::string(3000, 'w'),
                 "K1 K1 K1 K2 K1 K1 r K4 r K3 K9 r J200000 J3"});
  }
  std::string numbers;
  for (int i = 0; numbers.size() < 2 * kBlock + 100; ++i)
    numbers += std::to_string(i * 0.37) + (i % 7 ? " " : "\n");
  c.push_back({"many numbers", numbers, "g*"});
  c.push_back({"many numbers in batches", numbers, "G1000 G300000 g"});
  c.push_back({"seeks outside the window", numbers,
               "S2000000 g S10 g S1500000 L B S0 g S2097152 d S1048576 c r g"});
  c.push_back(
      {"long line cut repeatedly", std::string(3 * kBlock + 5, 'q') + "\nend", "L10000* L"});
  c.push_back({"very long token", std::string(3 * kBlock, '7') + " 1", "d g d"});
  c.push_back({"skipped reads of a very long line", std::string(3 * kBlock + 7, 'q') + "\nend",
               "K3000 K1 c K4000 K1 r K3076 K1 K1 r J10000 J500000 J1 J1"});
  c.push_back({"skipped reads over many lines", numbers, "K5 K100000 K1 c K100000 K1"});
  // Decimals of every shape near the limits of the exact conversion, with and without
  // exponents, as floats and as doubles: each value must match the C library bit for
  // bit.
  std::mt19937 rng(7);
  std::string decimals;
  for (int i = 0; i < 40000; ++i) {
    if (rng() % 2)
      decimals += '-';
    for (unsigned d = 1 + rng() % 12; d > 0; --d)
      decimals += static_cast<char>('0' + rng() % 10);
    if (rng() % 4) {
      decimals += '.';
      for (unsigned d = rng() % 14; d > 0; --d)
        decimals += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
      decimals += rng() % 2 ? 'e' : 'E';
      if (unsigned sign = rng() % 3)
        decimals += sign == 1 ? '-' : '+';
      for (unsigned d = rng() % 4; d > 0; --d) // at times no digits: a bare marker
        decimals += static_cast<char>('0' + rng() % 10);
    }
    decimals += rng() % 5 ? ' ' : '\n';
  }
  c.push_back({"random decimals as floats", decimals, "f*"});
  c.push_back({"random decimals as doubles", decimals, "g*"});
  c.push_back({"very long real", "0." + std::string(3 * kBlock, '3') + " 2", "g g"});

  // Plain decimals at the limits of exact conversion by one operation, and with a byte
  // after them that a shorter reading would leave unread. One scanner each, as the
  // scanner changes its way of reading after a number it could not take quickly.
  const char* limits[] = {"16777216",
                          "16777217",
                          "16777218",
                          "1677721.7",
                          "1677721.9",
                          "-0.000",
                          "-0",
                          "0000000000000000001.5",
                          "00000000000000000001.5",
                          "0.0000000001",
                          "0.00000000001",
                          "1.0000000001",
                          "9999999.999",
                          "3.4028235e38",
                          "2490.010",
                          "-12.345",
                          "0.1",
                          "0.3",
                          "1.5e3",
                          "1.5E-3",
                          "9007199254740992",
                          "9007199254740993",
                          "900719925474099.3",
                          "0.1234567890123456789012",
                          "0.12345678901234567890123",
                          "1234567890123456789",
                          "12345678901234567890",
                          "5.e3",
                          "-1.2345678E+03",
                          "12345678E+03",
                          "1e10",
                          "1e11",
                          "1e-10",
                          "1e-11",
                          "1.6777216e7",
                          "1.6777217e7",
                          "123e-13",
                          "1e0001",
                          "1e+0010",
                          "1e00005",
                          "1.5e-00001",
                          "1e22",
                          "1e23",
                          "1e-22",
                          "1e-23",
                          "4e-23",
                          "9007199254740992e22",
                          "9007199254740993e-22",
                          "1.5.5",
                          "NOVALUE",
                          "1.5D+01",
                          "0x10",
                          "7.f",
                          "8d",
                          "9p2",
                          "1e5.5",
                          "1e5e",
                          "1e5x",
                          "7.e",
                          "3e",
                          "2E+",
                          "-5"};
  for (const char* number : limits) {
    c.push_back({std::string("float ") + number, std::string(number) + " 1", "f c f"});
    c.push_back({std::string("double ") + number, std::string(number) + " 1", "g c g"});
  }
  return c;
}

// Runs one script on the file at path (holding input) through stdio and through the
// scanner, on the file and on memory.
void checkScript(const std::string& input, const std::string& script, const std::string& path) {
  FILE* w = std::fopen(path.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  std::fwrite(input.data(), 1, input.size(), w);
  std::fclose(w);
  std::vector<Op> ops = parseScript(script);

  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    TextScanner t;
    if (fromMemory)
      t.openMemory(input.data(), input.size());
    else
      ASSERT_TRUE(t.open(path));
    for (size_t k = 0; k < ops.size(); ++k) {
      const Op& op = ops[k];
      // Repetition is bounded by the input so a fault cannot loop forever.
      for (size_t n = 0; n <= input.size() + 1; ++n) {
        Step expected = runLibc(f, op);
        Step got = runScanner(t, op);
        if (!(got == expected)) {
          std::fclose(f);
          FAIL() << "step " << k << " '" << op.code << "' rep " << n
                 << "\n  libc:    " << describe(expected) << "\n  scanner: " << describe(got);
        }
        if (!op.repeat || !expected.ok)
          break;
      }
    }
    std::fclose(f);
  }
}

TEST(TextScannerMatchesLibc, ScriptedReads) {
  const fixtures::TempDir dir;
  const std::string path = dir.file("scanner_libc_case.txt");
  for (const Case& tc : cases()) {
    SCOPED_TRACE(tc.name);
    checkScript(tc.input, tc.script, path);
    if (HasFatalFailure())
      break;
  }
  std::remove(path.c_str());
}

// Random decimals of every shape near the limits of the exact conversion, each read
// first by a new scanner, as float and as double, single and in a batch: value and
// end must be those of strtof and strtod.
TEST(TextScannerMatchesLibc, DecimalsOneByOne) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (rng() % 2)
      text += '-';
    for (unsigned d = 1 + rng() % 17; d > 0; --d)
      text += static_cast<char>('0' + rng() % 10);
    if (rng() % 3) {
      text += '.';
      for (unsigned d = rng() % 17; d > 0; --d)
        text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2) {
      text += rng() % 2 ? 'e' : 'E';
      if (unsigned sign = rng() % 3)
        text += sign == 1 ? '-' : '+';
      for (unsigned d = 1 + rng() % 3; d > 0; --d)
        text += static_cast<char>('0' + rng() % 10);
    }
    const std::string input = text + (rng() % 2 ? " " : "\n");
    SCOPED_TRACE(text);
    const float expectedFloat = std::strtof(text.c_str(), nullptr);
    const double expectedDouble = std::strtod(text.c_str(), nullptr);
    for (bool batch : {false, true}) {
      TextScanner t;
      t.openMemory(input.data(), input.size());
      float f = 0;
      ASSERT_TRUE(batch ? t.readFloats(&f, 1) == 1 : t.readFloat(f));
      ASSERT_EQ(bytesOf(f), bytesOf(expectedFloat));
      ASSERT_EQ(t.tell(), text.size());
      t.rewind();
      double g = 0;
      ASSERT_TRUE(batch ? t.readDoubles(&g, 1) == 1 : t.readDouble(g));
      ASSERT_EQ(bytesOf(g), bytesOf(expectedDouble));
      ASSERT_EQ(t.tell(), text.size());
    }
  }
}

// Decimals at and next to the midpoints of two floats: a float converted through the
// correctly rounded double must still round as strtof does.
TEST(TextScannerMatchesLibc, FloatMidpoints) {
  std::mt19937 rng(9);
  for (int i = 0; i < 60000; ++i) {
    const float f = std::ldexp(static_cast<float>((rng() >> 8) | (1u << 23)) / float(1 << 23),
                               static_cast<int>(rng() % 70) - 40);
    const double midpoint =
        static_cast<double>(f) + std::ldexp(1.0, std::ilogb(f) - 24) * (rng() % 2 ? 1 : -1);
    char text[64];
    std::snprintf(text, sizeof text,
                  i % 3 == 0   ? "%.14e"
                  : i % 3 == 1 ? "%.15e"
                               : "%.16g",
                  midpoint);
    const std::string input = std::string(text) + " ";
    SCOPED_TRACE(text);
    for (bool batch : {false, true}) {
      TextScanner t;
      t.openMemory(input.data(), input.size());
      float value = 0;
      ASSERT_TRUE(batch ? t.readFloats(&value, 1) == 1 : t.readFloat(value));
      ASSERT_EQ(bytesOf(value), bytesOf(std::strtof(text, nullptr)));
    }
  }
}

// Long runs of the short tokens of measurement data, read in batches as floats and as
// doubles: random tokens of every layout the batch reader learns ("-d.ddddddE+dd" and
// its kin), with tokens beside it mixed in at random: long mantissas, exponents at the
// float range edges, subnormals, float midpoints, signs, leading zeros, both exponent
// markers, words the batch stops at, white space of every kind and length. The text
// spans several of the scanner's blocks, so that tokens also meet a block's end.
TEST(TextScannerMatchesLibc, ShortTokensInLongRuns) {
  const char* tricky[] = {"1.6777217E+07",
                          "-1.6777217E+07",
                          "3.3554434E+07",
                          "6.7108868e+07",
                          "1677721.7E+01",
                          "1.6777219E+07",
                          "3.3554438E+07",
                          "1.2345678E+01",
                          "1.23456789E+01",
                          "12345678.5",
                          "3.402823E+38",
                          "3.402824E+38",
                          "-3.5E+38",
                          "1.175494E-38",
                          "1.401298E-45",
                          "7.0E-46",
                          "1.0E-50",
                          "9.999999E+22",
                          "1.0E+23",
                          "1.0E-22",
                          "1.0E-23",
                          "-0.000000E+00",
                          "0.000000E-00",
                          "+1.500000E+01",
                          "0000001.5",
                          "00.000001E+05",
                          "1.5e+01",
                          "1.5E1",
                          "1.5e-1",
                          "5.",
                          "7.E+02",
                          "1.5E+001",
                          "1.5E+0001",
                          "2.5E+",
                          "2.5E",
                          "0x1.8p3",
                          "inf",
                          "-nan",
                          "1.5.5",
                          "4e1"};
  const char* blanks[] = {" ", "\n", "\r\n", "\t", "   ", "\n\n", "                      "};
  std::mt19937 rng(11);
  auto digits = [&](std::string& text, unsigned count) {
    for (; count > 0; --count)
      text += static_cast<char>('0' + rng() % 10);
  };
  std::string input;
  while (input.size() < 2 * kBlock + kBlock / 2) {
    if (rng() % 50 == 0) {
      input += tricky[rng() % (sizeof tricky / sizeof *tricky)];
    } else {
      // Runs of one layout, as a writer's format makes them, of two layouts taking turns,
      // or of a new layout for every token.
      struct Layout {
        unsigned whole, fraction, exponent;
      };
      auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
      auto anyLayout = [&] { return Layout{1 + below(7), below(8), below(4)}; };
      Layout layouts[2] = {anyLayout(), anyLayout()};
      const unsigned mix = rng() % 3;
      for (unsigned run = 1 + rng() % 200; run > 0; --run) {
        const Layout l = mix == 2 ? anyLayout() : layouts[mix == 1 ? run % 2 : 0];
        if (rng() % 2)
          input += '-';
        digits(input, l.whole);
        if (l.fraction > 0 || rng() % 8 == 0) {
          input += '.';
          digits(input, l.fraction);
        }
        if (l.exponent > 0) {
          input += l.exponent == 3 ? 'e' : 'E';
          input += rng() % 2 ? '-' : '+';
          digits(input, l.exponent);
        }
        input += rng() % 20 ? "\n" : blanks[rng() % (sizeof blanks / sizeof *blanks)];
      }
      continue;
    }
    input += blanks[rng() % (sizeof blanks / sizeof *blanks)];
  }
  const fixtures::TempDir dir;
  const std::string path = dir.file("scanner_libc_short_tokens.txt");
  // A batch stops at a token that is no number; single reads and new batches go on.
  checkScript(input, "F1000000 s F1000000 s F1000000 s F1000000 s F1000000 s F1000000 f* s f*",
              path);
  checkScript(input, "G1000000 s G1000000 s G1000000 s G1000000 s G1000000 s G1000000", path);
  checkScript(input, "F7 F100 F64 F65 F1 F3000 g F63 f F20000 s F1000000", path);
  std::remove(path.c_str());
}

// Short random texts over the bytes that matter to the number grammar, read by
// random scripts: finds the corners a hand-made table misses.
TEST(TextScannerMatchesLibc, RandomScripts) {
  std::string alphabet = "0123456789+-.eEpPxXiInNfFaAtTyY() \t\n\r\v:q";
  alphabet += '\0';
  alphabet += '\xff';
  const char* ops[] = {"d", "l", "u", "f",  "g",   "s",  "s3", "L",  "L5", "L1", "c", "p",
                       "k", "w", "r", "S3", "S50", "G4", "g*", "d*", "K2", "J1", "J3"};
  const fixtures::TempDir dir;
  const std::string path = dir.file("scanner_libc_random.txt");
  std::mt19937 rng(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string input(rng() % 40, ' ');
    for (char& c : input)
      c = alphabet[rng() % alphabet.size()];
    std::string script;
    for (unsigned k = 1 + rng() % 10; k > 0; --k) {
      script += ops[rng() % (sizeof ops / sizeof *ops)];
      script += ' ';
    }
    SCOPED_TRACE("input '" + input + "' script '" + script + "'");
    checkScript(input, script, path);
    if (HasFatalFailure())
      break;
  }
  std::remove(path.c_str());
}

} // namespace
