// The BASIC listings: programs built here from the text they must list as,
// one table per dialect, then the damaged and hostile files.
#include <d88/basic/listing.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using d88::basic::Dialect;
using d88::basic::ListingProblem;
using Bytes = std::vector<std::uint8_t>;

// The keyword tables as BASIC.md gives them: a code, then its keyword; a
// code of four digits starts the page of its first two.
const char* const kHuBasicKeywords =
    R"(80 GOTO 81 GOSUB 82 GO 83 RUN 84 RETURN 85 RESTORE 86 RESUME 87 LIST 88 LLIST 89 DELETE 8A RENUM
8B AUTO 8C EDIT 8D FOR 8E NEXT 8F PRINT 90 LPRINT 91 INPUT 92 LINPUT 93 IF 94 DATA 95 READ 96 DIM
97 REM 98 END 99 STOP 9A CONT 9B CLS 9C CLEAR 9D ON 9E LET 9F NEW A0 POKE A1 OFF A2 WHILE A3 WEND
A4 REPEAT A5 UNTIL A8 TRACE A9 TRON AA TROFF AB SPEED AE DEFINT AF DEFSNG B0 DEFDBL B1 DEFSTR
B2 DEF B4 LOAD B5 SAVE B6 MERGE B7 CHAIN B8 CONSOLE BA OUT BB SEARCH BC WAIT BD PAUSE BE WRITE
BF SWAP C0 ERASE C1 ERROR C2 ELSE C3 CALL C4 MON C5 LOCATE C6 MODE C7 KEY C8 PUSH C9 POP CA LABEL
CB RANDOMIZE CC OPTION CD LINE CE OPEN CF CLOSE D1 FIELD D2 GET D3 PUT D4 SET D5 FILES D6 LFILES
D7 DEVICE D8 NAME D9 KILL DA LSET DB RSET DC INIT DD VDIM DE MAXFILES E0 TO E1 STEP E2 THEN
E3 USING E4 SUB E5 BASE E6 TAB E7 SPC E8 EQV E9 IMP EA XOR EB OR EC AND ED NOT EE >< EF <> F0 =<
F1 <= F2 => F3 >= F4 = F5 > F6 < F7 + F8 - F9 MOD FA \ FB / FC * FD ^
FE81 PSET 82 PRESET 83 COLOR 8B PLAY 8D BEEP 94 CGEN 95 PCOLOR 96 SKIP 97 RLINE 98 MOVE 99 RMOVE
9A PHOME 9B HSET 9C GPRINT 9D AXIS 9E CIRCLE 9F TEST A0 PLOT A1 PAGE A2 MUSIC A3 TEMPO A4 CURSOR
A5 VERIFY A6 CLR A7 LIMIT A8 KLIST AB CLICK AC BOOT AD DEVI$ AE DEVO$
FF80 INT 81 ABS 82 SIN 83 COS 84 TAN 85 LOG 86 EXP 87 SQR 88 RND 89 PEEK 8A ATN 8B SGN 8C FRAC
8D FIX 8E PAI 8F RAD 90 INP 91 CDBL 92 CSNG 93 CINT 94 DSKF 95 EOF 96 FPOS 97 LOC 98 LOF 99 POS
9A FAC 9B SUM 9C FRE 9E JOY A0 CHR$ A1 STR$ A2 HEX$ A3 OCT$ A4 BIN$ A5 MKI$ A6 MKS$ A7 MKD$
A8 SPACE$ AB ASC AC LEN AD VAL AE CVS AF CVD B0 CVI B3 ERR B4 ERL B5 CSRLIN B6 STRPTR B7 DTL
BA LEFT$ BB RIGHT$ BC MID$ BD INKEY$ BE INSTR BF HEXCHR$ C0 MEM$ C1 SCRN$ C2 VARPTR C3 STRING$
C4 TIME$ C7 FN C8 USR CB ATTR$ CD CHARACTER$
)";
// The second table of the set, in the same format. TAB( and SPC( carry their bracket as part of
// the keyword, unlike TAB and SPC in the Hu-BASIC table. The codes 80, B2, E9 and FFC0 have no
// entry, and DamagedPrograms relies on that: it expects each of them to be reported as a byte
// without a keyword. E9 has a meaning only after REM, in the ' form that the N88Basic test covers.
const char* const kN88BasicKeywords =
    R"(81 END 82 FOR 83 NEXT 84 DATA 85 INPUT 86 DIM 87 READ 88 LET 89 GOTO 8A RUN 8B IF 8C RESTORE
8D GOSUB 8E RETURN 8F REM 90 STOP 91 PRINT 92 CLEAR 93 LIST 94 NEW 95 ON 96 WAIT 97 DEF 98 POKE
99 CONT 9A OUT 9B LPRINT 9C LLIST 9D CONSOLE 9E WIDTH 9F ELSE A0 TRON A1 TROFF A2 SWAP A3 ERASE
A4 EDIT A5 ERROR A6 RESUME A7 DELETE A8 AUTO A9 RENUM AA DEFSTR AB DEFINT AC DEFSNG AD DEFDBL
AE LINE AF WHILE B0 WEND B1 CALL B5 WRITE B6 COMMON B7 CHAIN B8 OPTION B9 RANDOMIZE BA DSKO$
BB OPEN BC FIELD BD GET BE PUT BF SET C0 CLOSE C1 LOAD C2 MERGE C3 FILES C4 NAME C5 KILL C6 LSET
C7 RSET C8 SAVE C9 LFILES CA MON CB COLOR CC CIRCLE CD COPY CE CLS CF PSET D0 PRESET D1 PAINT
D2 TERM D3 SCREEN D4 BLOAD D5 BSAVE D6 LOCATE D7 BEEP D8 ROLL D9 HELP DB KANJI DC TO DD THEN
DE TAB( DF STEP E0 USR E1 FN E2 SPC( E3 NOT E4 ERL E5 ERR E6 STRING$ E7 USING E8 INSTR EA VARPTR
EB ATTR$ EC DSKI$ ED SRQ EE OFF EF INKEY$ F0 > F1 = F2 < F3 + F4 - F5 * F6 / F7 ^ F8 AND F9 OR
FA XOR FB EQV FC IMP FD MOD FE \
FF81 LEFT$ 82 RIGHT$ 83 MID$ 84 SGN 85 INT 86 ABS 87 SQR 88 RND 89 SIN 8A LOG 8B EXP 8C COS
8D TAN 8E ATN 8F FRE 90 INP 91 POS 92 LEN 93 STR$ 94 VAL 95 ASC 96 CHR$ 97 PEEK 98 SPACE$
99 OCT$ 9A HEX$ 9B LPOS 9C CINT 9D CSNG 9E CDBL 9F FIX A0 CVI A1 CVS A2 CVD A3 EOF A4 LOC A5 LOF
A6 FPOS A7 MKI$ A8 MKS$ A9 MKD$ D0 DSKF D1 VIEW D2 WINDOW D3 POINT D4 CSRLIN D5 MAP D6 SEARCH
D7 MOTOR D8 PEN D9 DATE$ DA COM DB KEY DC TIME$ DD WBYTE DE RBYTE DF POLL E0 ISET E1 IEEE
E2 IRESET E3 STATUS E4 CMD
)";
// Close to the N88-BASIC table but shifted in places, so codes can't be carried over: ELSE is A1
// here and 9F there, THEN is D8 here and DD there. The operators F0 to FD do agree, which is why
// both tests can pass 0xF1 as the equals sign to numberCase. E4 has no entry, since it marks the '
// form after REM.
const char* const kNBasicKeywords =
    R"(81 END 82 FOR 83 NEXT 84 DATA 85 INPUT 86 DIM 87 READ 88 LET 89 GOTO 8A RUN 8B IF 8C RESTORE
8D GOSUB 8E RETURN 8F REM 90 STOP 91 PRINT 92 CLEAR 93 LIST 94 NEW 95 ON 96 WAIT 97 DEF 98 POKE
99 CONT 9A CSAVE 9B CLOAD 9C OUT 9D LPRINT 9E LLIST 9F CONSOLE A0 WIDTH A1 ELSE A2 TRON A3 TROFF
A4 SWAP A5 ERASE A6 ERROR A7 RESUME A8 DELETE A9 AUTO AA RENUM AB DEFSTR AC DEFINT AD DEFSNG
AE DEFDBL AF LINE B0 PRESET B1 PSET B2 BEEP B3 FORMAT B4 KEY B5 COLOR B6 TERM B7 MON B8 CMD
B9 MOTOR BA POLL BB RBYTE BC WBYTE BD ISET BE IRESET BF TALK C0 MAT C1 LISTEN C2 DSKO$ C3 REMOVE
C4 MOUNT C5 OPEN C6 FIELD C7 GET C8 PUT C9 SET CA CLOSE CB LOAD CC MERGE CD FILES CE NAME CF KILL
D0 LSET D1 RSET D2 SAVE D3 LFILES D4 INIT D5 LOCATE D7 TO D8 THEN D9 TAB( DA STEP DB USR DC FN
DD SPC( DE NOT DF ERL E0 ERR E1 STRING$ E2 USING E3 INSTR E5 VARPTR E6 CSRLIN E7 ATTR$ E8 DSKI$
E9 INKEY$ EA TIME$ EB DATE$ ED SRQ EE STATUS EF POINT F0 > F1 = F2 < F3 + F4 - F5 * F6 / F7 ^
F8 AND F9 OR FA XOR FB EQV FC IMP FD MOD
FF81 LEFT$ 82 RIGHT$ 83 MID$ 84 SGN 85 INT 86 ABS 87 SQR 88 RND 89 SIN 8A LOG 8B EXP 8C COS
8D TAN 8E ATN 8F FRE 90 INP 91 POS 92 LEN 93 STR$ 94 VAL 95 ASC 96 CHR$ 97 PEEK 98 SPACE$
99 OCT$ 9A HEX$ 9B LPOS 9C PORT 9D DEC 9E BCD$ 9F CINT A0 CSNG A1 CDBL A2 FIX A3 CVI A4 CVS
A5 CVD A6 DSKF A7 EOF A8 LOC A9 LOF AA FPOS AB MKI$ AC MKS$ AD MKD$ EC IEEE
)";
// The operators start at EE here, two codes lower than in the N88-BASIC and N-BASIC tables, so "="
// is EF and the MsxBasic test passes 0xEF to numberCase. E6 has no entry, as it is the mark of the
// ' form after REM.
const char* const kMsxBasicKeywords =
    R"(81 END 82 FOR 83 NEXT 84 DATA 85 INPUT 86 DIM 87 READ 88 LET 89 GOTO 8A RUN 8B IF 8C RESTORE
8D GOSUB 8E RETURN 8F REM 90 STOP 91 PRINT 92 CLEAR 93 LIST 94 NEW 95 ON 96 WAIT 97 DEF 98 POKE
99 CONT 9A CSAVE 9B CLOAD 9C OUT 9D LPRINT 9E LLIST 9F CLS A0 WIDTH A1 ELSE A2 TRON A3 TROFF
A4 SWAP A5 ERASE A6 ERROR A7 RESUME A8 DELETE A9 AUTO AA RENUM AB DEFSTR AC DEFINT AD DEFSNG
AE DEFDBL AF LINE B0 OPEN B1 FIELD B2 GET B3 PUT B4 CLOSE B5 LOAD B6 MERGE B7 FILES B8 LSET
B9 RSET BA SAVE BB LFILES BC CIRCLE BD COLOR BE DRAW BF PAINT C0 BEEP C1 PLAY C2 PSET C3 PRESET
C4 SOUND C5 SCREEN C6 VPOKE C7 SPRITE C8 VDP C9 BASE CA CALL CB TIME CC KEY CD MAX CE MOTOR
CF BLOAD D0 BSAVE D1 DSKO$ D2 SET D3 NAME D4 KILL D5 IPL D6 COPY D7 CMD D8 LOCATE D9 TO DA THEN
DB TAB( DC STEP DD USR DE FN DF SPC( E0 NOT E1 ERL E2 ERR E3 STRING$ E4 USING E5 INSTR E7 VARPTR
E8 CSRLIN E9 ATTR$ EA DSKI$ EB OFF EC INKEY$ ED POINT EE > EF = F0 < F1 + F2 - F3 * F4 / F5 ^
F6 AND F7 OR F8 XOR F9 EQV FA IMP FB MOD FC \
FF81 LEFT$ 82 RIGHT$ 83 MID$ 84 SGN 85 INT 86 ABS 87 SQR 88 RND 89 SIN 8A LOG 8B EXP 8C COS
8D TAN 8E ATN 8F FRE 90 INP 91 POS 92 LEN 93 STR$ 94 VAL 95 ASC 96 CHR$ 97 PEEK 98 VPEEK
99 SPACE$ 9A OCT$ 9B HEX$ 9C LPOS 9D BIN$ 9E CINT 9F CSNG A0 CDBL A1 FIX A2 STICK A3 STRIG
A4 PDL A5 PAD A6 DSKF A7 FPOS A8 CVI A9 CVS AA CVD AB EOF AC LOC AD LOF AE MKI$ AF MKS$ B0 MKD$
)";

// One program line before it is laid out for a dialect. The builders below add the length or link,
// the number and the closing 0, so none of these belong in tokens.
struct Line {
    std::uint16_t number;
    // May hold zero bytes inside a number, as in 0x12 0x78 0x00 for 120. The lister has to skip a
    // number's bytes as a unit, or it would take such a zero for the line's end.
    Bytes tokens;
};

// Copies the characters unchanged, one byte each. The tests give it plain ASCII and write
// Shift-JIS text as explicit bytes, because the kana in this source are not stored as Shift-JIS.
Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lets a test mix token bytes, ASCII text and Shift-JIS constants in one line. The pieces are put
// end to end with nothing between them, so any space in a listing must come from a piece.
Bytes join(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// Appends the low byte first: 0xC006 becomes 06 C0. Bits above the sixteenth are dropped by the
// cast without a word, so lengths and addresses must stay below 0x10000.
void putLe16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Hu-BASIC: each line's length (with its own two bytes), number, tokens, 0.
Bytes huProgram(const std::vector<Line>& lines) {
    Bytes bytes;
    for (const Line& line : lines) {
        putLe16(bytes, static_cast<unsigned>(line.tokens.size() + 5));
        putLe16(bytes, line.number);
        bytes.insert(bytes.end(), line.tokens.begin(), line.tokens.end());
        bytes.push_back(0);
    }
    // A length of 0 where the next line's would stand is the end mark. DamagedPrograms cuts these
    // two bytes off to get a program without one.
    putLe16(bytes, 0);
    return bytes;
}

// The linked layout, loaded at base (the address of byte 0 of the file).
constexpr unsigned kN88Base = 0xC000;
// Byte 0 of an MSX-BASIC file is the 0xFF mark, so the first line starts at 0x8001. The MsxBasic
// test uses that address in its line pointer.
constexpr unsigned kMsxBase = 0x8000;

// Lays the lines out one after another, each as link, number, tokens and 0, where the link is the
// address of the line after it. N88-BASIC and N-BASIC share this form; msx adds the leading mark
// and changes the base.
Bytes linkedProgram(const std::vector<Line>& lines, bool msx) {
    Bytes bytes;
    if (msx) {
        // Must come before the lines, since the links are worked out from bytes.size() and so
        // count this byte too.
        bytes.push_back(0xFF);
    }
    const unsigned base = msx ? kMsxBase : kN88Base;
    for (const Line& line : lines) {
        // The offset just after this line: 4 bytes for link and number, the tokens, and 1 for the
        // closing 0. It has to be taken before anything of the line is pushed. A first line with
        // one token at offset 0 gives 6, so its link is 0xC006 with the N88-BASIC base.
        const std::size_t next = bytes.size() + 4 + line.tokens.size() + 1;
        putLe16(bytes, static_cast<unsigned>(base + next));
        putLe16(bytes, line.number);
        bytes.insert(bytes.end(), line.tokens.begin(), line.tokens.end());
        bytes.push_back(0);
    }
    // A link of 0 ends the chain. The last real line's link points at this mark, not at 0 itself.
    putLe16(bytes, 0);
    return bytes;
}

// Picks the file layout by dialect, so that the table tests can state their programs as plain
// lines. Whatever is neither Hu-BASIC nor MSX-BASIC gets the linked layout without a mark.
Bytes program(Dialect dialect, const std::vector<Line>& lines) {
    return dialect == Dialect::kHuBasic ? huProgram(lines)
                                        : linkedProgram(lines, dialect == Dialect::kMsxBasic);
}

// Flattens the problems to one "code message" line each, in the order they were reported.
// Comparing this text checks the codes, the wording, the order and the number of problems at once,
// and an empty string stands for no problem.
std::string messages(const std::vector<ListingProblem>& problems) {
    std::string all;
    for (const ListingProblem& problem : problems) {
        all += std::string(problem.code) + " " + problem.message + "\n";
    }
    return all;
}

// A table entry after parsing. The code is one byte, or two when it stands on a page: the page
// byte first, then the byte within it.
struct Keyword {
    Bytes code;
    std::string text;
};

// Reads the table as pairs of words split at any white space, line breaks included, so a keyword
// can't contain a space. A code left without a keyword at the end would be dropped silently; the
// count in EveryKeywordOfEveryTable guards against that.
std::vector<Keyword> keywordsOf(const char* table) {
    std::istringstream words(table);
    std::vector<Keyword> keywords;
    std::string code;
    std::string text;
    // No page yet; -1 can't be mistaken for a byte value. Once a page starts it lasts until the
    // next four-digit code, so the one-byte codes have to stand first in a table.
    int page = -1;
    while (words >> code >> text) {
        // FE81 sets the page to 0xFE and leaves 81 as the code, giving FE 81 for PSET. The 82 that
        // follows has two digits, keeps the page and gives FE 82 for PRESET.
        if (code.size() == 4) {
            page = std::stoi(code.substr(0, 2), nullptr, 16);
            code = code.substr(2);
        }
        Bytes bytes;
        if (page >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(page));
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(code, nullptr, 16)));
        keywords.push_back({bytes, text});
    }
    return keywords;
}

// Puts each keyword on a line of its own, builds one program per dialect from them and compares
// the whole listing. This ties every code to its exact spelling, and also shows that a full table
// lists without a single problem.
TEST(BasicListing, EveryKeywordOfEveryTable) {
    struct Case {
        Dialect dialect;
        const char* table;
        std::size_t count;  // as BASIC.md counts them, so that a misread table shows
    };
    const Case cases[] = {
        {Dialect::kHuBasic, kHuBasicKeywords, 213},
        {Dialect::kN88Basic, kN88BasicKeywords, 183},
        {Dialect::kNBasic, kNBasicKeywords, 168},
        {Dialect::kMsxBasic, kMsxBasicKeywords, 171},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(d88::basic::dialectName(c.dialect));
        const std::vector<Keyword> keywords = keywordsOf(c.table);
        // EXPECT rather than ASSERT, so that a wrong count still lets the listing be compared and
        // the other dialects run.
        EXPECT_EQ(keywords.size(), c.count);
        std::vector<Line> lines;
        std::string expected;
        // Numbers must rise, because the lister reports a line whose number does not follow the
        // one before it. Steps of 10 reach 2130 for the longest table, well within 16 bits.
        std::uint16_t number = 10;
        for (const Keyword& keyword : keywords) {
            // The letters on both sides show that the lister adds no space around a keyword and
            // resumes at the right byte after it: A, 0x80, B in Hu-BASIC must come out as AGOTOB.
            lines.push_back({number, join({ascii("A"), keyword.code, ascii("B")})});
            expected += std::to_string(number) + " A" + keyword.text + "B\n";
            number = static_cast<std::uint16_t>(number + 10);
        }
        std::vector<ListingProblem> problems;
        EXPECT_EQ(d88::basic::listProgram(c.dialect, program(c.dialect, lines), &problems),
                  expected);
        EXPECT_EQ(messages(problems), "");
    }
}

// A table of programs and the listing each must give back.
struct Case {
    const char* name;
    // Only numbers and tokens; program() adds the framing of the dialect under test.
    std::vector<Line> lines;
    // The complete text, with a line break after each line, the last one included.
    std::string listing;
};

// For programs that are sound: besides the listing, each case demands that no problem is reported.
// Some listings still show a byte as {0x8F} or {0x91}; within REM text or a string, a byte that
// can't be shown is escaped without being a problem.
void expectListings(Dialect dialect, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ListingProblem> problems;
        EXPECT_EQ(d88::basic::listProgram(dialect, program(dialect, c.lines), &problems),
                  c.listing);
        EXPECT_EQ(messages(problems), "");
    }
}

// Text in Shift-JIS: a half-width katakana and a kanji whose bytes are
// also keyword codes.
const Bytes kKatakanaA = {0xB1};
// Read as N88-BASIC tokens these two bytes would be RUN and SET, and 0xB1 would be CALL. A lister
// that looked for keywords inside strings, REM or DATA would therefore fail visibly.
const Bytes kKanjiKan = {0x8A, 0xBF};

// Covers what sets Hu-BASIC apart: its own number codes, a ' form made of ':' and an apostrophe,
// DATA that runs past a ':' to the line's end, and an ELSE that needs no ':' before it.
TEST(BasicListing, HuBasic) {
    const Bytes print = {0x8F};
    // Digits are 0x01 to 0x0A for 0 to 9, and 0x12 holds a signed word, so FF FF is -1. Singles
    // (0x15) and doubles (0x18) put the exponent first, then the mantissa from its high byte,
    // whose top bit is the sign. In 81 C0 00 00 00 the exponent is 1, the sign is set and the
    // mantissa with its implied top bit is .75, which makes -1.5. An exponent of 0 means zero
    // whatever the mantissa holds.
    expectListings(
        Dialect::kHuBasic,
        {
            {"digits", {{10, join({print, {' ', 0x01, ',', 0x0A}})}}, "10 PRINT 0,9\n"},
            {"the PLAY of a real program", {{10, {0xFE, 0x8B, 0x12, 0x78, 0x00}}}, "10 PLAY120\n"},
            {"words",
             {{10, join({print,
                         {' ', 0x0B, 0x39, 0x30, ',', 0x12, 0xFF, 0xFF, ',', 0x12, 0x00, 0x80}})}},
             "10 PRINT 12345,-1,-32768\n"},
            {"radixes",
             {{10, join({print,
                         {0x0D, 0x08, 0x00, ',', 0x0E, 0x05, 0x00, ',', 0x0F, 0xFF, 0x00, ',', 0x11,
                          0x00, 0xC0}})}},
             "10 PRINT&O10,&B101,&HFF,$C000\n"},
            {"singles",
             {{10, join({print, {0x15, 0x80, 0x00, 0x00, 0x00, 0x00, ',',  0x15, 0x81, 0xC0,
                                 0x00, 0x00, 0x00, ',',  0x15, 0x82, 0x49, 0x0F, 0xDA, 0x69,
                                 ',',  0x15, 0xA2, 0x15, 0x02, 0xF9, 0x00, ',',  0x15, 0x7D,
                                 0x4C, 0xCC, 0xCC, 0xCD, ',',  0x15, 0x98, 0x3C, 0x61, 0x4E,
                                 0x00, ',',  0x15, 0x00, 0x12, 0x34, 0x56, 0x78}})}},
             "10 PRINT.5,-1.5,3.1415926,1E+10,.1,12345678!,0!\n"},
            {"doubles",
             {{10, join({print, {0x18, 0x81, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, ',',
                                 0x18, 0x7D, 0x4C, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD, ',',
                                 0x18, 0x82, 0x49, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xBE}})}},
             "10 PRINT1.5#,.1#,3.141592653589793#\n"},
            {"REM keeps keyword bytes as text",
             {{10, join({{0x97, ' '}, kKatakanaA, kKanjiKan, {0x8F}})}},
             "10 REM ｱ漢{0x8F}\n"},
            {"the ' form",
             {{10, join({{0x8F, ':', '\''}, kKanjiKan, ascii(" 1")})}},
             "10 PRINT'漢 1\n"},
            {"DATA up to the line's end",
             {{10, join({{0x94}, ascii(" 1,\"a\":"), kKatakanaA})}},
             "10 DATA 1,\"a\":ｱ\n"},
            {"strings",
             {{10, join({print, ascii(" \""), kKatakanaA, kKanjiKan, ascii(":'\"")})}},
             "10 PRINT \"ｱ漢:'\"\n"},
            {"ELSE and line references",
             {{10,
               {0x93, ' ', 'A', ' ', 0xE2, ' ', 0x0B, 0x14, 0x00, ' ', 0xC2, ' ', 0x80, 0x0B, 0x1E,
                0x00}},
              {20, {0x98}},
              {30, {0x81, 0x0B, 0x14, 0x00, ':', 0x84}}},
             "10 IF A THEN 20 ELSE GOTO30\n20 END\n30 GOSUB20:RETURN\n"},
            {"operators",
             {{10, join({ascii("A"), {0xF4, 0xF8, 0x03, 0xFD, 0x04, 0xEF, 0x05}})}},
             "10 A=-2^3<>4\n"},
        });
}

// The Microsoft BASICs' number forms, as N88-BASIC and N-BASIC share them.
const std::vector<std::pair<Bytes, std::string>> kBinaryNumbers = {
    {{0x11, ',', 0x1A}, "0,9"},
    {{0x0F, 0x64}, "100"},
    {{0x1C, 0x39, 0x30}, "12345"},
    {{0x1C, 0xFF, 0xFF}, "-1"},
    {{0x0C, 0xFF, 0xFF}, "&HFFFF"},
    {{0x0B, 0x08, 0x00}, "&O10"},
    {{0x1D, 0x00, 0x00, 0x00, 0x80}, ".5"},
    {{0x1D, 0x00, 0x00, 0x40, 0x81}, "1.5"},
    {{0x1D, 0x00, 0x00, 0xC0, 0x81}, "-1.5"},
    {{0x1D, 0xF9, 0x02, 0x15, 0xA2}, "1E+10"},
    {{0x1D, 0xD0, 0x0F, 0x49, 0x82}, "3.14159"},
    {{0x1D, 0x54, 0x8F, 0x04, 0x6A}, "1.23456E-07"},
    {{0x1D, 0x00, 0x50, 0x43, 0x91}, "100000!"},
    {{0x1D, 0xCD, 0xCC, 0x4C, 0x7D}, ".1"},
    {{0x1D, 0x00, 0x00, 0x80, 0x7F}, "-.25"},
    {{0x1D, 0x38, 0xB4, 0x16, 0x95}, "1234567!"},
    {{0x1D, 0x4E, 0x61, 0x3C, 0x98}, "1.234568E+07"},
    {{0x1D, 0x6F, 0x12, 0x03, 0x77}, ".001"},
    {{0x1D, 0x12, 0x34, 0x56, 0x00}, "0!"},
    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x81}, "1.5#"},
    {{0x1F, 0xBE, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0x49, 0x82}, "3.141592653589793#"},
    {{0x1F, 0x00, 0x62, 0xAC, 0xC5, 0xEB, 0x78, 0x2D, 0xC3}, "1D+20"},
    {{0x1F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, ".1#"},
    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x82}, "-2.5#"},
    {{0x1F, 0x00, 0x00, 0xA0, 0xD0, 0xC8, 0xF4, 0x65, 0xA5}, "123456789012#"},
};

// Each number as A= NUMBER, a line each.
Case numberCase(const std::vector<std::pair<Bytes, std::string>>& numbers, std::uint8_t equals) {
    // One case with a line per number, so a wrong form shows up in the diff of the listing next to
    // its neighbours.
    Case c{"numbers", {}, ""};
    std::uint16_t number = 10;
    for (const auto& [bytes, text] : numbers) {
        // equals is the dialect's code for "=", which differs between the Microsoft tables. The
        // number ends the line, so a form that is read one byte too long or too short runs into
        // the closing 0 or leaves bytes over.
        c.lines.push_back({number, join({ascii("A"), {equals}, bytes})});
        c.listing += std::to_string(number) + " A=" + text + "\n";
        number = static_cast<std::uint16_t>(number + 10);
    }
    return c;
}

// First a program taken byte for byte, then the built ones. The built lines check that ':'
// disappears from the listing before ELSE and in the ' form, and that DATA ends at a ':' outside
// quotes.
TEST(BasicListing, N88Basic) {
    // 10 PRINT "hello world!" as a real saved file holds it.
    const Bytes saved = {0x16, 0x00, 0x0A, 0x00, 0x91, 0x20, 0x22, 'h',  'e',  'l',  'l', 'o',
                         ' ',  'w',  'o',  'r',  'l',  'd',  '!',  0x22, 0x00, 0x00, 0x00};
    std::vector<ListingProblem> problems;
    // The line takes 21 bytes but its link is 0x16, or 22, so this file counts its addresses from
    // 1 and not from kN88Base. As no problem may be reported, the lister can't assume a fixed load
    // address.
    EXPECT_EQ(d88::basic::listProgram(Dialect::kN88Basic, saved, &problems),
              "10 PRINT \"hello world!\"\n");
    EXPECT_EQ(messages(problems), "");

    const Bytes print = {0x91};
    expectListings(
        Dialect::kN88Basic,
        {
            numberCase(kBinaryNumbers, 0xF1),
            {"line numbers and a line pointer",
             {{10, {0x89, ' ', 0x0E, 0x14, 0x00}}, {20, {0x8A, ' ', 0x0D, 0x00, 0xC0, ':', 0x81}}},
             "10 GOTO 20\n20 RUN 10:END\n"},
            {"REM keeps keyword bytes as text",
             {{10, join({{0x8F, ' '}, kKatakanaA, kKanjiKan})}},
             "10 REM ｱ漢\n"},
            {"the ' form",
             {{10, join({print, {':', 0x8F, 0xE9}, kKanjiKan, ascii(" 1")})}},
             "10 PRINT'漢 1\n"},
            {"DATA up to a ':' outside quotes",
             {{10, join({{0x84}, ascii(" 1,\"a:\""), kKatakanaA, ascii(":"), print, ascii(" 2")})}},
             "10 DATA 1,\"a:\"ｱ:PRINT 2\n"},
            {"strings",
             {{10, join({print, ascii(" \""), kKatakanaA, kKanjiKan, ascii("\"")})}},
             "10 PRINT \"ｱ漢\"\n"},
            {"ELSE after ':'",
             {{10,
               {0x8B, ' ', 'A', ' ', 0xDD, ' ', 0x0E, 0x0A, 0x00, ' ', ':', 0x9F, ' ', 0x0E, 0x14,
                0x00}},
              {20, {0x81}}},
             "10 IF A THEN 10 ELSE 20\n20 END\n"},
        });
}

// Repeats the shared number forms with N-BASIC's own codes for ELSE, THEN and the ' mark, which
// would list wrongly if the N88-BASIC table were used.
TEST(BasicListing, NBasic) {
    const Bytes print = {0x91};
    expectListings(
        Dialect::kNBasic,
        {
            numberCase(kBinaryNumbers, 0xF1),
            {"the ' form", {{10, join({print, {':', 0x8F, 0xE4}, ascii(" x")})}}, "10 PRINT' x\n"},
            {"ELSE after ':' and a line pointer",
             {{10,
               {0x8B, ' ', 'A', ' ', 0xD8, ' ', 0x0E, 0x0A, 0x00, ' ', ':', 0xA1, ' ', 0x0D, 0x15,
                0xC0}},
              {20, {0x81}}},
             "10 IF A THEN 10 ELSE 20\n20 END\n"},
            {"DATA and REM",
             {{10, join({{0x84}, ascii(" 1:"), {0x8F}, kKatakanaA})}},
             "10 DATA 1:REMｱ\n"},
        });
}

// MSX-BASIC shares the line layout and the integer forms but stores its floating numbers in
// decimal, and its strings and REM text are not read as Shift-JIS.
TEST(BasicListing, MsxBasic) {
    const Bytes print = {0x91};
    // The first byte of a float is the sign bit and a power of ten offset by 0x40; the rest are
    // BCD digits after the point. 41 15 00 00 is .15 times 10, so 1.5, and BE 25 is -.25 times 10
    // to the -2, so -.0025. The suffixes differ from the other dialects too: the single 1.5 lists
    // as 1.5! here, while the double 1234.5 has none.
    expectListings(
        Dialect::kMsxBasic,
        {
            numberCase(
                {
                    {{0x11, ',', 0x1A}, "0,9"},
                    {{0x1C, 0x39, 0x30}, "12345"},
                    {{0x0C, 0x00, 0xC0}, "&HC000"},
                    {{0x1D, 0x41, 0x15, 0x00, 0x00}, "1.5!"},
                    {{0x1D, 0xC1, 0x25, 0x00, 0x00}, "-2.5!"},
                    {{0x1D, 0x4B, 0x10, 0x00, 0x00}, "1E+10"},
                    {{0x1D, 0x3A, 0x12, 0x34, 0x56}, "1.23456E-07"},
                    {{0x1D, 0x40, 0x50, 0x00, 0x00}, ".5!"},
                    {{0x1F, 0x41, 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97}, "3.1415926535897"},
                    {{0x1F, 0x55, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1D+20"},
                    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0#"},
                    {{0x1F, 0x44, 0x12, 0x34, 0x50, 0x00, 0x00, 0x00, 0x00}, "1234.5"},
                    {{0x1F, 0x46, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "100000#"},
                    {{0x1F, 0xBE, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "-.0025"},
                },
                0xEF),
            {"line numbers and a line pointer",
             {{10, {0x89, ' ', 0x0E, 0x14, 0x00}}, {20, {0x8A, ' ', 0x0D, 0x01, 0x80, ':', 0x81}}},
             "10 GOTO 20\n20 RUN 10:END\n"},
            {"strings and REM are ASCII",
             {{10, join({print, ascii(" \"PRINT"), print, ascii("\":"), {0x8F}, ascii(" A")})}},
             "10 PRINT \"PRINT{0x91}\":REM A\n"},
            {"the ' form", {{10, join({print, {':', 0x8F, 0xE6}, ascii(" x")})}}, "10 PRINT' x\n"},
            {"ELSE after ':'",
             {{10,
               {0x8B, ' ', 'A', ' ', 0xDA, ' ', 0x0E, 0x0A, 0x00, ' ', ':', 0xA1, ' ', 0x0E, 0x14,
                0x00}},
              {20, {0x81}}},
             "10 IF A THEN 10 ELSE 20\n20 END\n"},
        });
}

// Takes its own copy, so the caller's program stays whole for the next case. count must not exceed
// the size, or the subtraction wraps to a huge length. A count of 0 gives a plain copy.
Bytes withoutLast(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Breaks one thing per case and fixes both the text that is still listed and the exact problems.
// In the expected results a bad link costs nothing of the listing, as the line's own 0 still ends
// it, but a bad Hu-BASIC length loses the line.
TEST(BasicListing, DamagedPrograms) {
    struct Fault {
        const char* name;
        Dialect dialect;
        // The whole file, not lines, so that a case can damage the framing itself.
        Bytes bytes;
        std::string listing;
        // In the form messages() gives. A byte without a keyword is named once even if it occurs
        // again: 0xA6 stands twice in its line but has one message.
        std::string problems;
    };
    const Line print = {10, {0x91}};
    const Line huPrint = {10, {0x8F}};
    const Bytes n88 = linkedProgram({print, {20, {0x81}}}, false);
    Bytes linkOut = n88;
    // Clears the link's high byte, turning 0xC00C into 0x000C.
    linkOut[7] = 0x00;  // line 20's link, now below the program's address
    Bytes linkAside = n88;
    linkAside[6] = 0x01;  // a byte past where line 20 starts
    linkAside[7] = 0xC0;
    Bytes huLong = huProgram({huPrint, {20, {0x98}}});
    huLong[6] = 0x50;
    Bytes huShort = huProgram({huPrint});
    // Less than the 5 bytes that a line without tokens takes. The number is still read for the
    // message, but nothing is listed.
    huShort[0] = 3;
    Bytes huUnended = huProgram({huPrint});
    huUnended[5] = ':';
    const Fault faults[] = {
        {"Hu-BASIC length out of the file", Dialect::kHuBasic, huLong, "10 PRINT\n",
         "length-past-end line 20: its length runs past the file's end\n"},
        {"Hu-BASIC length too small", Dialect::kHuBasic, huShort, "",
         "length-too-small line 10: its length is too small to hold a line\n"},
        {"Hu-BASIC line without its 0x00", Dialect::kHuBasic, huUnended, "10 PRINT\n",
         "no-line-end line 10: it does not end with 0x00\n"},
        {"Hu-BASIC number cut by the line's end", Dialect::kHuBasic,
         huProgram({{10, {0x8F, 0x15, 0x81, 0x40}}}), "10 PRINT\n",
         "number-cut line 10: a number runs past the line's end\n"},
        {"Hu-BASIC bytes with no keyword", Dialect::kHuBasic,
         huProgram({{10, {0xA6, 0xFE, 0x84, 0xA6, 0x13}}}), "10 {0xA6}{0xFE84}{0xA6}{0x13}\n",
         "unknown-byte line 10: no keyword for 0xA6\nunknown-byte line 10: no keyword for 0xFE84\n"
         "unknown-byte line 10: no keyword for 0x13\n"},
        {"Hu-BASIC missing end", Dialect::kHuBasic, withoutLast(huProgram({huPrint}), 2),
         "10 PRINT\n", "no-end-mark the program has no end mark\n"},
        {"N88-BASIC link out of the file", Dialect::kN88Basic, linkOut, "10 PRINT\n20 END\n",
         "link-past-end line 20: its link runs past the file's end\n"},
        {"N88-BASIC link beside the next line", Dialect::kN88Basic, linkAside, "10 PRINT\n20 END\n",
         "link-astray line 20: its link does not point at the next line\n"},
        {"N88-BASIC missing end", Dialect::kN88Basic, withoutLast(n88, 2), "10 PRINT\n20 END\n",
         "no-end-mark the program has no end mark\n"},
        {"N88-BASIC line without its 0x00", Dialect::kN88Basic, withoutLast(n88, 3), "10 PRINT\n",
         "line-past-end line 20: it runs past the file's end\n"},
        {"N88-BASIC number cut by the file's end",
         Dialect::kN88Basic,
         {0x0A, 0xC0, 0x0A, 0x00, 0x91, 0x1D, 0x00, 0x00},
         "",
         "line-past-end line 10: it runs past the file's end\n"},
        {"N88-BASIC bytes after the end", Dialect::kN88Basic, join({n88, ascii("xyz")}),
         "10 PRINT\n20 END\n", "after-end 3 bytes after the program's end\n"},
        {"N88-BASIC a byte after the end", Dialect::kN88Basic, join({n88, {0x1A}}),
         "10 PRINT\n20 END\n", "after-end 1 byte after the program's end\n"},
        {"N88-BASIC bytes with no keyword", Dialect::kN88Basic,
         linkedProgram({{10, {'A', 0xB2, 0xFF, 0xC0, 0x80, 0xE9, 0x10}}}, false),
         "10 A{0xB2}{0xFFC0}{0x80}{0xE9}{0x10}\n",
         "unknown-byte line 10: no keyword for 0xB2\nunknown-byte line 10: no keyword for 0xFFC0\n"
         "unknown-byte line 10: no keyword for 0x80\nunknown-byte line 10: no keyword for 0xE9\n"
         "unknown-byte line 10: no keyword for 0x10\n"},
        {"N88-BASIC page byte before a line's end", Dialect::kN88Basic,
         linkedProgram({{10, {'A', 0xFF}}, {20, {0x81}}}, false), "10 A{0xFF}\n20 END\n",
         "unknown-byte line 10: no keyword for 0xFF\n"},
        {"N88-BASIC line numbers going back", Dialect::kN88Basic,
         linkedProgram({{20, {0x91}}, {10, {0x81}}}, false), "20 PRINT\n10 END\n",
         "line-order line 10: its number does not follow line 20's\n"},
        {"N88-BASIC pointer to no line", Dialect::kN88Basic,
         linkedProgram({{10, {0x8A, 0x0D, 0x34, 0x12}}}, false), "10 RUN{line ?}\n",
         "pointer-astray line 10: a line pointer to no line of the program\n"},
        {"MSX-BASIC without its mark", Dialect::kMsxBasic, withoutLast(n88, 0), "",
         "no-file-mark the file does not start with 0xFF\n"},
        {"MSX-BASIC digits that are not BCD", Dialect::kMsxBasic,
         linkedProgram({{10, {0x1D, 0x41, 0x1A, 0x00, 0x00}}}, true),
         "10 {0x41}{0x1A}{0x00}{0x00}\n", "not-bcd line 10: a number whose digits are not BCD\n"},
        {"an empty Hu-BASIC file",
         Dialect::kHuBasic,
         {},
         "",
         "no-end-mark the program has no end mark\n"},
        {"an empty N88-BASIC file",
         Dialect::kN88Basic,
         {},
         "",
         "no-end-mark the program has no end mark\n"},
        {"an empty N-BASIC file",
         Dialect::kNBasic,
         {},
         "",
         "no-end-mark the program has no end mark\n"},
        {"an empty MSX-BASIC file",
         Dialect::kMsxBasic,
         {},
         "",
         "no-file-mark the file does not start with 0xFF\n"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // A new list for each fault, so that a problem can't carry over into the next comparison.
        std::vector<ListingProblem> problems;
        EXPECT_EQ(d88::basic::listProgram(fault.dialect, fault.bytes, &problems), fault.listing);
        EXPECT_EQ(messages(problems), fault.problems);
    }
}

// 64 KiB of one byte, in every dialect: whatever it lists, it says what is
// wrong and lists no more text for a byte than its longest keyword.
TEST(BasicListing, OneRepeatedByte) {
    // Each dialect gets each fill, including those that mean nothing to it, which makes 56
    // programs.
    const Dialect dialects[] = {Dialect::kHuBasic, Dialect::kN88Basic, Dialect::kNBasic,
                                Dialect::kMsxBasic};
    // The fills include the end mark 0x00, bytes that start numbers, the quote, ':' and the page
    // bytes 0xFE and 0xFF. 0x8F is PRINT in Hu-BASIC but REM in the others, and 0xB9 is the nine
    // letters of RANDOMIZE in N88-BASIC.
    const std::uint8_t fills[] = {0x00, 0x01, 0x0D, 0x11, 0x15, 0x1D, 0x20,
                                  0x22, 0x3A, 0x8F, 0xB2, 0xB9, 0xFE, 0xFF};
    // Large enough that a Hu-BASIC length of 0xFFFF, which the fill 0xFF gives, still lies within
    // the file.
    const Bytes::size_type size = 64 * 1024;
    for (Dialect dialect : dialects) {
        for (std::uint8_t fill : fills) {
            // The fill appears in decimal in a failure, so 0x8F shows as 143.
            SCOPED_TRACE(std::string(d88::basic::dialectName(dialect)) + " of " +
                         std::to_string(fill));
            std::vector<ListingProblem> problems;
            // The parentheses of Bytes(size, fill) ask for size copies of fill; braces would mean
            // a list of two elements.
            const std::string listing =
                d88::basic::listProgram(dialect, Bytes(size, fill), &problems);
            EXPECT_FALSE(problems.empty());
            // Ten characters is the length of CHARACTER$, the longest keyword in the tables. An
            // escape such as {0xB2} takes six, so it stays under the limit as well.
            EXPECT_LE(listing.size(), 10 * size);
            // At most one problem per byte, so a damaged file can't make the report grow out of
            // proportion to its size.
            EXPECT_LE(problems.size(), size);
        }
    }
}

}  // namespace
