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

struct Line {
    std::uint16_t number;
    Bytes tokens;
};

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes join(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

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
    putLe16(bytes, 0);
    return bytes;
}

// The linked layout, loaded at base (the address of byte 0 of the file).
constexpr unsigned kN88Base = 0xC000;
constexpr unsigned kMsxBase = 0x8000;

Bytes linkedProgram(const std::vector<Line>& lines, bool msx) {
    Bytes bytes;
    if (msx) {
        bytes.push_back(0xFF);
    }
    const unsigned base = msx ? kMsxBase : kN88Base;
    for (const Line& line : lines) {
        const std::size_t next = bytes.size() + 4 + line.tokens.size() + 1;
        putLe16(bytes, static_cast<unsigned>(base + next));
        putLe16(bytes, line.number);
        bytes.insert(bytes.end(), line.tokens.begin(), line.tokens.end());
        bytes.push_back(0);
    }
    putLe16(bytes, 0);
    return bytes;
}

Bytes program(Dialect dialect, const std::vector<Line>& lines) {
    return dialect == Dialect::kHuBasic ? huProgram(lines)
                                        : linkedProgram(lines, dialect == Dialect::kMsxBasic);
}

std::string messages(const std::vector<ListingProblem>& problems) {
    std::string all;
    for (const ListingProblem& problem : problems) {
        all += problem.message + "\n";
    }
    return all;
}

struct Keyword {
    Bytes code;
    std::string text;
};

std::vector<Keyword> keywordsOf(const char* table) {
    std::istringstream words(table);
    std::vector<Keyword> keywords;
    std::string code;
    std::string text;
    int page = -1;
    while (words >> code >> text) {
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
        EXPECT_EQ(keywords.size(), c.count);
        std::vector<Line> lines;
        std::string expected;
        std::uint16_t number = 10;
        for (const Keyword& keyword : keywords) {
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

}  // namespace
