/*
 * Checks the opcode name tables and the exact text of command log lines, plus the rules for
 * opening the log file. Each log line comes from one SRB and holds fixed fields, CDB bytes, data
 * bytes and sense bytes. The tests build an SRB by hand, pass it with a name and a clock to a
 * formatter, and compare the whole string, so any change in spacing, case or field order shows up
 * here. The file tests check that Open replaces only a plain file with a single name, and that a
 * second Open in the same process appends rather than starting again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "device/command_log.h"
#include "device/command_names.h"
#include "temp_path.h"

namespace qmk::device {
namespace {

// Every known opcode's name in the data table is padded to 22 characters so the columns line up.
// An unnamed opcode is empty in the data table but is its two-digit upper-case hex in the audio
// table: 0x02 gives "02".
TEST(CommandNames, TablesNameKnownOpcodesAndDifferForUnnamedOnes) {
  TCommandNameTable data, audio;
  FillCommandNameTable(data, false);
  FillCommandNameTable(audio, true);
  for (size_t i = 0; i < kCommandNameCount; ++i) {
    if (KnownCommandName(static_cast<uint8_t>(i))) {
      EXPECT_EQ(data[i].size(), 22u) << i;
    }
  }
  EXPECT_EQ(data[0x5D], "SEND CUE SHEET        ");
  EXPECT_EQ(data[0x23], "READ FORMAT CAPACITIES");
  EXPECT_EQ(data[0x02], "");
  EXPECT_EQ(audio[0x02], "02");
  EXPECT_EQ(audio[0xFE], "FE");
  EXPECT_EQ(AudioCommandNames()[0xBE], "READ CD               ");
}

// Builds a completed SRB for adapter 1, target 0xA, LUN 0 with a 10-byte CDB whose byte 0 is 0x28
// and whose bytes 5 and 8 are set, so the tests can see where each CDB byte lands in a line.
SRB ReadSrb(uint8_t* data, uint32_t length) {
  SRB srb{};
  srb.SRB_Status = 1;
  srb.SRB_HaId = 1;
  srb.SRB_Target = 0xA;
  srb.SRB_Lun = 0;
  srb.SRB_Flags = 0x48;
  srb.SRB_CDBLen = 10;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = data;
  srb.CDBByte[0] = 0x28;
  srb.CDBByte[5] = 0x10;
  srb.CDBByte[8] = 0x20;
  return srb;
}

TEST(CommandLog, DataLineShowsFixedFieldsFifteenCdbBytesAndAtMostHundredDataBytes) {
  alignas(4) uint8_t data[65536];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
  SRB srb = ReadSrb(data, 32 * 2048);
  srb.SenseArea[12] = 0x21;
  srb.SenseArea[13] = 0x02;
  // The buffer length 32 * 2048 = 65536 is shown as five hex digits, [10000]. Flags and CDB length
  // appear as {48:0a}, and adapter, target and LUN as 1:a:0. After the opcode in parentheses come
  // CDB bytes 1 to 15, so byte 5 (0x10) is the fifth entry and byte 8 (0x20) the eighth.
  std::string expected =
      "07:05:042 READ (10)              (28) {48:0a} - 1:a:0 <01> [10000] "
      "00 00 00 00 10 00 00 20 00 00 00 00 00 00 00 | ";
  // Only the first 100 of the 65536 data bytes appear, 00 to 63 hex, each followed by a space.
  for (int i = 0; i < 100; ++i) {
    char b[4];
    snprintf(b, sizeof b, "%02x ", i);
    expected += b;
  }
  // Sense bytes 12 and 13 close the line, followed in pass-through mode by the error code
  // argument, here 22.
  expected += "21:02, 22\r\n";
  EXPECT_EQ(FormatDataCommandLogLine(srb, "READ (10)             ", TLogClock{7, 5, 42}, true, 22),
            expected);
  // Outside pass-through mode the error code is left out.
  const std::string noPass =
      FormatDataCommandLogLine(srb, "READ (10)             ", TLogClock{7, 5, 42}, false, 22);
  EXPECT_EQ(noPass.substr(noPass.size() - 7), "21:02\r\n");
}

TEST(CommandLog, ShortCdbUnnamedOpcodeAndMisalignedBuffer) {
  alignas(4) uint8_t data[8] = {1, 2, 3};
  SRB srb{};
  srb.SRB_Flags = 0x48;
  srb.SRB_CDBLen = 6;
  srb.SRB_BufLen = 3;
  // Starting the buffer one byte past a 4-aligned address makes the line open with "- NAL -> " and
  // the address in decimal. The 6-byte CDB still prints 15 CDB bytes, and the empty name leaves
  // only the separating space before the opcode. No data bytes appear, so "| " is followed
  // directly by the sense bytes.
  srb.SRB_BufPointer = data + 1;
  srb.SRB_Status = 4;
  srb.CDBByte[0] = 0x02;
  const std::string line = FormatDataCommandLogLine(srb, "", TLogClock{59, 59, 999}, false, 0);
  const std::string address = std::to_string(reinterpret_cast<uintptr_t>(data + 1));
  EXPECT_EQ(line, "- NAL -> " + address +
                      " 59:59:999  (02) {48:06} - 0:0:0 <04> [00003] 00 00 00 00 00 00 00 00 00 00 "
                      "00 00 00 00 00 "
                      "| 00:00\r\n");
}

// A read that failed returned no data: its buffer holds leftover memory,
// never shown. What was sent is shown whatever the outcome.
TEST(CommandLog, DataBytesAreWhatWasSentOrWhatASuccessfulReadReturned) {
  alignas(4) uint8_t data[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0};
  struct TCase {
    uint8_t flags;
    uint8_t status;
    uint32_t shown;
  } cases[] = {
      {SRB_DIR_IN | SRB_EVENT_NOTIFY, SS_COMP, 8}, {SRB_DIR_IN | SRB_EVENT_NOTIFY, SS_ERR, 0},
      {SRB_DIR_IN, SS_PENDING, 0},                 {SRB_DIR_OUT | SRB_EVENT_NOTIFY, SS_ERR, 8},
      {SRB_DIR_OUT, SS_COMP, 8},                   {0, SS_COMP, 0},
  };
  // Data bytes are shown for an inbound transfer only when the status is SS_COMP, for an outbound
  // one whatever the status, and not at all when no direction flag is set. The same count decides
  // both the lower-case data line and the upper-case audio line.
  for (const TCase& c : cases) {
    SRB srb = ReadSrb(data, sizeof data);
    srb.SRB_Flags = c.flags;
    srb.SRB_Status = c.status;
    EXPECT_EQ(LoggableDataBytes(srb), c.shown) << int{c.flags} << " " << int{c.status};
    const std::string line = FormatDataCommandLogLine(srb, "READ (10)", TLogClock{}, false, 0);
    EXPECT_EQ(line.find("de ad be ef") != std::string::npos, c.shown > 0) << line;
    const std::string audio = FormatAudioErrorLine(srb, "READ (10)", "x");
    EXPECT_EQ(audio.find("DE AD BE EF") != std::string::npos, c.shown > 0) << audio;
  }
  // A null buffer pointer shows nothing even with a length of 64.
  SRB none = ReadSrb(nullptr, 64);
  EXPECT_EQ(LoggableDataBytes(none), 0u);
}

TEST(CommandLog, AudioErrorLine) {
  alignas(4) uint8_t data[300] = {};
  data[0] = 0xAB;
  // The buffer length 300 is shown as [0012C]. Unlike the data line, the audio line uses
  // upper-case hex and puts a | between the flags and the CDB length.
  SRB srb = ReadSrb(data, 300);
  srb.CDBByte[0] = 0x2A;
  srb.SRB_Flags = 0x50;
  srb.SRB_Status = 4;
  srb.SRB_TargStat = 2;
  srb.SenseArea[0] = 0x70;
  srb.SenseArea[2] = 0x03;
  srb.SenseArea[12] = 0x0C;
  srb.SenseArea[13] = 0x00;
  const std::string line = FormatAudioErrorLine(srb, "WRITE (10)            ", "MEDIUM ERROR");
  const std::string head =
      "<<< WRITE (10)             (2A) {50|0A} - 1:A:0 <04> [0012C] "
      "00 00 00 00 10 00 00 20 00 00 00 00 00 00 00  |AB 00 ";
  EXPECT_EQ(line.substr(0, head.size()), head);
  // After "= " come four bytes that include target status 02 and sense bytes 70 and 03, then sense
  // bytes 12 and 13 as ASC and ASQ, then the text argument.
  const std::string tail = "00 = 00 02 70 03 ASC:0C,ASQ:00 MEDIUM ERROR";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  // 256 data bytes, three characters each, between "|" and "= ".
  const size_t from = line.find(" |") + 2;
  EXPECT_EQ(line.find("= ", from) - from, 256u * 3);
}

// In these cases a line is wanted only for status 4 with opcode 0x2A. The long-write sense 04/08,
// each of the listed opcodes, and status 1 all suppress it. Sense byte 12 is cleared before the
// opcode loop so that only the opcode decides there.
TEST(CommandLog, AudioErrorLineOnlyForUnexpectedFailures) {
  SRB srb{};
  srb.SRB_Status = 4;
  srb.CDBByte[0] = 0x2A;
  EXPECT_TRUE(AudioErrorLineWanted(srb));
  srb.SenseArea[12] = 0x04;
  srb.SenseArea[13] = 0x08;
  EXPECT_FALSE(AudioErrorLineWanted(srb));  // long write in progress
  srb.SenseArea[12] = 0;
  for (uint8_t op : {0x00, 0x12, 0x46, 0x5A, 0xBB}) {
    srb.CDBByte[0] = op;
    EXPECT_FALSE(AudioErrorLineWanted(srb)) << int{op};
  }
  srb.CDBByte[0] = 0x2A;
  srb.SRB_Status = 1;
  EXPECT_FALSE(AudioErrorLineWanted(srb));
  // The misaligned-buffer message is ">>>++++ " followed by the address in decimal.
  EXPECT_EQ(MisalignedBufferMessage(reinterpret_cast<void*>(uintptr_t{1001})), ">>>++++ 1001");
}

TEST(CommandLog, AnEarlierRunsFileIsReplacedAndOneRunKeepsOneLog) {
  const std::string path = testing::TempPath("qmk_command_log_test.elg");
  // The stale line shows that the first Open truncates the file and writes the "GetDFGVersion"
  // header. The second TCommandLog on the same path appends without a new header, which is why the
  // expected text has one header followed by both writes.
  std::ofstream(path, std::ios::binary) << "from an earlier run\r\n";
  {
    TCommandLog log;
    ASSERT_TRUE(log.Open(path));
    log.Write("first transport\r\n");
  }
  // The other transport is tried next in the same run: its lines follow.
  TCommandLog log;
  ASSERT_TRUE(log.Open(path));
  log.Write("x\r\n");
  EXPECT_TRUE(log.Close());
  // Close reports true for an open log; a second call returns false.
  EXPECT_FALSE(log.Close());
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "GetDFGVersion\r\nfirst transport\r\nx\r\n");
  // A path inside a missing folder fails and leaves the log closed.
  EXPECT_FALSE(log.Open("/nonexistent-folder/x.elg"));
  EXPECT_FALSE(log.IsOpen());
}

// The log never empties a file it was not meant for: a link is not followed,
// and what is not a plain file of one name is refused (without blocking).
TEST(CommandLog, OnlyAPlainFileOfItsOwnIsReplaced) {
  const std::string dir = testing::TempPath("qmk_command_log_safe");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string precious = dir + "/being-burned.iso";
  std::ofstream(precious, std::ios::binary) << "precious bytes";
  std::filesystem::create_symlink(precious, dir + "/symlink.elg");
  std::filesystem::create_hard_link(precious, dir + "/hardlink.elg");
  ASSERT_EQ(::mkfifo((dir + "/fifo.elg").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "/folder.elg");
  // These are a symlink, a second hard link to the ISO, a FIFO and a directory, each of which Open
  // must refuse. A blocking open of the FIFO would wait for a reader.
  for (const char* name : {"symlink.elg", "hardlink.elg", "fifo.elg", "folder.elg"}) {
    TCommandLog log;
    EXPECT_FALSE(log.Open(dir + "/" + name)) << name;
    EXPECT_FALSE(log.IsOpen()) << name;
  }
  // The ISO's contents must be unchanged after the four refused opens, showing that nothing was
  // truncated through the links.
  std::ifstream in(precious, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "precious bytes");
  // A plain log file of an earlier run is its own, and starts again.
  std::ofstream(dir + "/plain.elg", std::ios::binary) << "old lines\r\n";
  TCommandLog log;
  ASSERT_TRUE(log.Open(dir + "/plain.elg"));
  log.Close();
  std::ifstream plain(dir + "/plain.elg", std::ios::binary);
  std::stringstream lines;
  lines << plain.rdbuf();
  // Only the header remains, since the log was closed with no writes.
  EXPECT_EQ(lines.str(), "GetDFGVersion\r\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qmk::device
