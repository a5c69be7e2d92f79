// The shared listing walk over a tokenised program, with each dialect's
// keyword tables and number forms as data (the tables of BASIC.md).
#include <d88/basic/listing.h>
#include <d88/basic/numbers.h>
#include <d88/character_converter.h>
#include <d88/text.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace d88::basic {
namespace {

// One entry of a sparse keyword list. The code is the token itself, or the second byte on a 0xFE
// or 0xFF page, and tableOf spreads the entries into an array indexed by it. A code left out of a
// list becomes a null entry, which the listing shows as a byte mark and reports.
struct Keyword {
    std::uint8_t code;
    const char* text;
};

// Ends at 0xFD because both 0xFE and 0xFF open a second page in this dialect. Gaps such as 0xA6
// and 0xA7 are codes with no known keyword, and they list as {0xA6} and {0xA7}.
constexpr Keyword kHuBasicOne[] = {
    {0x80, "GOTO"},    {0x81, "GOSUB"},   {0x82, "GO"},       {0x83, "RUN"},    {0x84, "RETURN"},
    {0x85, "RESTORE"}, {0x86, "RESUME"},  {0x87, "LIST"},     {0x88, "LLIST"},  {0x89, "DELETE"},
    {0x8A, "RENUM"},   {0x8B, "AUTO"},    {0x8C, "EDIT"},     {0x8D, "FOR"},    {0x8E, "NEXT"},
    {0x8F, "PRINT"},   {0x90, "LPRINT"},  {0x91, "INPUT"},    {0x92, "LINPUT"}, {0x93, "IF"},
    {0x94, "DATA"},    {0x95, "READ"},    {0x96, "DIM"},      {0x97, "REM"},    {0x98, "END"},
    {0x99, "STOP"},    {0x9A, "CONT"},    {0x9B, "CLS"},      {0x9C, "CLEAR"},  {0x9D, "ON"},
    {0x9E, "LET"},     {0x9F, "NEW"},     {0xA0, "POKE"},     {0xA1, "OFF"},    {0xA2, "WHILE"},
    {0xA3, "WEND"},    {0xA4, "REPEAT"},  {0xA5, "UNTIL"},    {0xA8, "TRACE"},  {0xA9, "TRON"},
    {0xAA, "TROFF"},   {0xAB, "SPEED"},   {0xAE, "DEFINT"},   {0xAF, "DEFSNG"}, {0xB0, "DEFDBL"},
    {0xB1, "DEFSTR"},  {0xB2, "DEF"},     {0xB4, "LOAD"},     {0xB5, "SAVE"},   {0xB6, "MERGE"},
    {0xB7, "CHAIN"},   {0xB8, "CONSOLE"}, {0xBA, "OUT"},      {0xBB, "SEARCH"}, {0xBC, "WAIT"},
    {0xBD, "PAUSE"},   {0xBE, "WRITE"},   {0xBF, "SWAP"},     {0xC0, "ERASE"},  {0xC1, "ERROR"},
    {0xC2, "ELSE"},    {0xC3, "CALL"},    {0xC4, "MON"},      {0xC5, "LOCATE"}, {0xC6, "MODE"},
    {0xC7, "KEY"},     {0xC8, "PUSH"},    {0xC9, "POP"},      {0xCA, "LABEL"},  {0xCB, "RANDOMIZE"},
    {0xCC, "OPTION"},  {0xCD, "LINE"},    {0xCE, "OPEN"},     {0xCF, "CLOSE"},  {0xD1, "FIELD"},
    {0xD2, "GET"},     {0xD3, "PUT"},     {0xD4, "SET"},      {0xD5, "FILES"},  {0xD6, "LFILES"},
    {0xD7, "DEVICE"},  {0xD8, "NAME"},    {0xD9, "KILL"},     {0xDA, "LSET"},   {0xDB, "RSET"},
    {0xDC, "INIT"},    {0xDD, "VDIM"},    {0xDE, "MAXFILES"}, {0xE0, "TO"},     {0xE1, "STEP"},
    {0xE2, "THEN"},    {0xE3, "USING"},   {0xE4, "SUB"},      {0xE5, "BASE"},   {0xE6, "TAB"},
    {0xE7, "SPC"},     {0xE8, "EQV"},     {0xE9, "IMP"},      {0xEA, "XOR"},    {0xEB, "OR"},
    {0xEC, "AND"},     {0xED, "NOT"},     {0xEE, "><"},       {0xEF, "<>"},     {0xF0, "=<"},
    {0xF1, "<="},      {0xF2, "=>"},      {0xF3, ">="},       {0xF4, "="},      {0xF5, ">"},
    {0xF6, "<"},       {0xF7, "+"},       {0xF8, "-"},        {0xF9, "MOD"},    {0xFA, "\\"},
    {0xFB, "/"},       {0xFC, "*"},       {0xFD, "^"},
};
// Second bytes after 0xFE. The numbers overlap the one-byte codes, so the prefix decides: 0x81
// alone is GOSUB, 0xFE 0x81 is PSET.
constexpr Keyword kHuBasicFe[] = {
    {0x81, "PSET"},   {0x82, "PRESET"}, {0x83, "COLOR"},  {0x8B, "PLAY"},   {0x8D, "BEEP"},
    {0x94, "CGEN"},   {0x95, "PCOLOR"}, {0x96, "SKIP"},   {0x97, "RLINE"},  {0x98, "MOVE"},
    {0x99, "RMOVE"},  {0x9A, "PHOME"},  {0x9B, "HSET"},   {0x9C, "GPRINT"}, {0x9D, "AXIS"},
    {0x9E, "CIRCLE"}, {0x9F, "TEST"},   {0xA0, "PLOT"},   {0xA1, "PAGE"},   {0xA2, "MUSIC"},
    {0xA3, "TEMPO"},  {0xA4, "CURSOR"}, {0xA5, "VERIFY"}, {0xA6, "CLR"},    {0xA7, "LIMIT"},
    {0xA8, "KLIST"},  {0xAB, "CLICK"},  {0xAC, "BOOT"},   {0xAD, "DEVI$"},  {0xAE, "DEVO$"},
};
constexpr Keyword kHuBasicFf[] = {
    {0x80, "INT"},     {0x81, "ABS"},    {0x82, "SIN"},    {0x83, "COS"},    {0x84, "TAN"},
    {0x85, "LOG"},     {0x86, "EXP"},    {0x87, "SQR"},    {0x88, "RND"},    {0x89, "PEEK"},
    {0x8A, "ATN"},     {0x8B, "SGN"},    {0x8C, "FRAC"},   {0x8D, "FIX"},    {0x8E, "PAI"},
    {0x8F, "RAD"},     {0x90, "INP"},    {0x91, "CDBL"},   {0x92, "CSNG"},   {0x93, "CINT"},
    {0x94, "DSKF"},    {0x95, "EOF"},    {0x96, "FPOS"},   {0x97, "LOC"},    {0x98, "LOF"},
    {0x99, "POS"},     {0x9A, "FAC"},    {0x9B, "SUM"},    {0x9C, "FRE"},    {0x9E, "JOY"},
    {0xA0, "CHR$"},    {0xA1, "STR$"},   {0xA2, "HEX$"},   {0xA3, "OCT$"},   {0xA4, "BIN$"},
    {0xA5, "MKI$"},    {0xA6, "MKS$"},   {0xA7, "MKD$"},   {0xA8, "SPACE$"}, {0xAB, "ASC"},
    {0xAC, "LEN"},     {0xAD, "VAL"},    {0xAE, "CVS"},    {0xAF, "CVD"},    {0xB0, "CVI"},
    {0xB3, "ERR"},     {0xB4, "ERL"},    {0xB5, "CSRLIN"}, {0xB6, "STRPTR"}, {0xB7, "DTL"},
    {0xBA, "LEFT$"},   {0xBB, "RIGHT$"}, {0xBC, "MID$"},   {0xBD, "INKEY$"}, {0xBE, "INSTR"},
    {0xBF, "HEXCHR$"}, {0xC0, "MEM$"},   {0xC1, "SCRN$"},  {0xC2, "VARPTR"}, {0xC3, "STRING$"},
    {0xC4, "TIME$"},   {0xC7, "FN"},     {0xC8, "USR"},    {0xCB, "ATTR$"},  {0xCD, "CHARACTER$"},
};
// Here 0xFE is an ordinary keyword, as only 0xFF opens a page in the linked dialects. 0xE9 is left
// out on purpose to match kDialects: it is the apostrophe code, read together with the ':' and REM
// before it, and alone it is listed as unknown.
constexpr Keyword kN88BasicOne[] = {
    {0x81, "END"},    {0x82, "FOR"},     {0x83, "NEXT"},    {0x84, "DATA"},      {0x85, "INPUT"},
    {0x86, "DIM"},    {0x87, "READ"},    {0x88, "LET"},     {0x89, "GOTO"},      {0x8A, "RUN"},
    {0x8B, "IF"},     {0x8C, "RESTORE"}, {0x8D, "GOSUB"},   {0x8E, "RETURN"},    {0x8F, "REM"},
    {0x90, "STOP"},   {0x91, "PRINT"},   {0x92, "CLEAR"},   {0x93, "LIST"},      {0x94, "NEW"},
    {0x95, "ON"},     {0x96, "WAIT"},    {0x97, "DEF"},     {0x98, "POKE"},      {0x99, "CONT"},
    {0x9A, "OUT"},    {0x9B, "LPRINT"},  {0x9C, "LLIST"},   {0x9D, "CONSOLE"},   {0x9E, "WIDTH"},
    {0x9F, "ELSE"},   {0xA0, "TRON"},    {0xA1, "TROFF"},   {0xA2, "SWAP"},      {0xA3, "ERASE"},
    {0xA4, "EDIT"},   {0xA5, "ERROR"},   {0xA6, "RESUME"},  {0xA7, "DELETE"},    {0xA8, "AUTO"},
    {0xA9, "RENUM"},  {0xAA, "DEFSTR"},  {0xAB, "DEFINT"},  {0xAC, "DEFSNG"},    {0xAD, "DEFDBL"},
    {0xAE, "LINE"},   {0xAF, "WHILE"},   {0xB0, "WEND"},    {0xB1, "CALL"},      {0xB5, "WRITE"},
    {0xB6, "COMMON"}, {0xB7, "CHAIN"},   {0xB8, "OPTION"},  {0xB9, "RANDOMIZE"}, {0xBA, "DSKO$"},
    {0xBB, "OPEN"},   {0xBC, "FIELD"},   {0xBD, "GET"},     {0xBE, "PUT"},       {0xBF, "SET"},
    {0xC0, "CLOSE"},  {0xC1, "LOAD"},    {0xC2, "MERGE"},   {0xC3, "FILES"},     {0xC4, "NAME"},
    {0xC5, "KILL"},   {0xC6, "LSET"},    {0xC7, "RSET"},    {0xC8, "SAVE"},      {0xC9, "LFILES"},
    {0xCA, "MON"},    {0xCB, "COLOR"},   {0xCC, "CIRCLE"},  {0xCD, "COPY"},      {0xCE, "CLS"},
    {0xCF, "PSET"},   {0xD0, "PRESET"},  {0xD1, "PAINT"},   {0xD2, "TERM"},      {0xD3, "SCREEN"},
    {0xD4, "BLOAD"},  {0xD5, "BSAVE"},   {0xD6, "LOCATE"},  {0xD7, "BEEP"},      {0xD8, "ROLL"},
    {0xD9, "HELP"},   {0xDB, "KANJI"},   {0xDC, "TO"},      {0xDD, "THEN"},      {0xDE, "TAB("},
    {0xDF, "STEP"},   {0xE0, "USR"},     {0xE1, "FN"},      {0xE2, "SPC("},      {0xE3, "NOT"},
    {0xE4, "ERL"},    {0xE5, "ERR"},     {0xE6, "STRING$"}, {0xE7, "USING"},     {0xE8, "INSTR"},
    {0xEA, "VARPTR"}, {0xEB, "ATTR$"},   {0xEC, "DSKI$"},   {0xED, "SRQ"},       {0xEE, "OFF"},
    {0xEF, "INKEY$"}, {0xF0, ">"},       {0xF1, "="},       {0xF2, "<"},         {0xF3, "+"},
    {0xF4, "-"},      {0xF5, "*"},       {0xF6, "/"},       {0xF7, "^"},         {0xF8, "AND"},
    {0xF9, "OR"},     {0xFA, "XOR"},     {0xFB, "EQV"},     {0xFC, "IMP"},       {0xFD, "MOD"},
    {0xFE, "\\"},
};
constexpr Keyword kN88BasicFf[] = {
    {0x81, "LEFT$"},  {0x82, "RIGHT$"}, {0x83, "MID$"},   {0x84, "SGN"},    {0x85, "INT"},
    {0x86, "ABS"},    {0x87, "SQR"},    {0x88, "RND"},    {0x89, "SIN"},    {0x8A, "LOG"},
    {0x8B, "EXP"},    {0x8C, "COS"},    {0x8D, "TAN"},    {0x8E, "ATN"},    {0x8F, "FRE"},
    {0x90, "INP"},    {0x91, "POS"},    {0x92, "LEN"},    {0x93, "STR$"},   {0x94, "VAL"},
    {0x95, "ASC"},    {0x96, "CHR$"},   {0x97, "PEEK"},   {0x98, "SPACE$"}, {0x99, "OCT$"},
    {0x9A, "HEX$"},   {0x9B, "LPOS"},   {0x9C, "CINT"},   {0x9D, "CSNG"},   {0x9E, "CDBL"},
    {0x9F, "FIX"},    {0xA0, "CVI"},    {0xA1, "CVS"},    {0xA2, "CVD"},    {0xA3, "EOF"},
    {0xA4, "LOC"},    {0xA5, "LOF"},    {0xA6, "FPOS"},   {0xA7, "MKI$"},   {0xA8, "MKS$"},
    {0xA9, "MKD$"},   {0xD0, "DSKF"},   {0xD1, "VIEW"},   {0xD2, "WINDOW"}, {0xD3, "POINT"},
    {0xD4, "CSRLIN"}, {0xD5, "MAP"},    {0xD6, "SEARCH"}, {0xD7, "MOTOR"},  {0xD8, "PEN"},
    {0xD9, "DATE$"},  {0xDA, "COM"},    {0xDB, "KEY"},    {0xDC, "TIME$"},  {0xDD, "WBYTE"},
    {0xDE, "RBYTE"},  {0xDF, "POLL"},   {0xE0, "ISET"},   {0xE1, "IEEE"},   {0xE2, "IRESET"},
    {0xE3, "STATUS"}, {0xE4, "CMD"},
};
// Close to the N88 list but not interchangeable with it: from 0x9A on the codes drift apart, so
// 0x9F is CONSOLE here and ELSE there. 0xE4 is absent because it is this dialect's apostrophe
// code.
constexpr Keyword kNBasicOne[] = {
    {0x81, "END"},     {0x82, "FOR"},     {0x83, "NEXT"},   {0x84, "DATA"},   {0x85, "INPUT"},
    {0x86, "DIM"},     {0x87, "READ"},    {0x88, "LET"},    {0x89, "GOTO"},   {0x8A, "RUN"},
    {0x8B, "IF"},      {0x8C, "RESTORE"}, {0x8D, "GOSUB"},  {0x8E, "RETURN"}, {0x8F, "REM"},
    {0x90, "STOP"},    {0x91, "PRINT"},   {0x92, "CLEAR"},  {0x93, "LIST"},   {0x94, "NEW"},
    {0x95, "ON"},      {0x96, "WAIT"},    {0x97, "DEF"},    {0x98, "POKE"},   {0x99, "CONT"},
    {0x9A, "CSAVE"},   {0x9B, "CLOAD"},   {0x9C, "OUT"},    {0x9D, "LPRINT"}, {0x9E, "LLIST"},
    {0x9F, "CONSOLE"}, {0xA0, "WIDTH"},   {0xA1, "ELSE"},   {0xA2, "TRON"},   {0xA3, "TROFF"},
    {0xA4, "SWAP"},    {0xA5, "ERASE"},   {0xA6, "ERROR"},  {0xA7, "RESUME"}, {0xA8, "DELETE"},
    {0xA9, "AUTO"},    {0xAA, "RENUM"},   {0xAB, "DEFSTR"}, {0xAC, "DEFINT"}, {0xAD, "DEFSNG"},
    {0xAE, "DEFDBL"},  {0xAF, "LINE"},    {0xB0, "PRESET"}, {0xB1, "PSET"},   {0xB2, "BEEP"},
    {0xB3, "FORMAT"},  {0xB4, "KEY"},     {0xB5, "COLOR"},  {0xB6, "TERM"},   {0xB7, "MON"},
    {0xB8, "CMD"},     {0xB9, "MOTOR"},   {0xBA, "POLL"},   {0xBB, "RBYTE"},  {0xBC, "WBYTE"},
    {0xBD, "ISET"},    {0xBE, "IRESET"},  {0xBF, "TALK"},   {0xC0, "MAT"},    {0xC1, "LISTEN"},
    {0xC2, "DSKO$"},   {0xC3, "REMOVE"},  {0xC4, "MOUNT"},  {0xC5, "OPEN"},   {0xC6, "FIELD"},
    {0xC7, "GET"},     {0xC8, "PUT"},     {0xC9, "SET"},    {0xCA, "CLOSE"},  {0xCB, "LOAD"},
    {0xCC, "MERGE"},   {0xCD, "FILES"},   {0xCE, "NAME"},   {0xCF, "KILL"},   {0xD0, "LSET"},
    {0xD1, "RSET"},    {0xD2, "SAVE"},    {0xD3, "LFILES"}, {0xD4, "INIT"},   {0xD5, "LOCATE"},
    {0xD7, "TO"},      {0xD8, "THEN"},    {0xD9, "TAB("},   {0xDA, "STEP"},   {0xDB, "USR"},
    {0xDC, "FN"},      {0xDD, "SPC("},    {0xDE, "NOT"},    {0xDF, "ERL"},    {0xE0, "ERR"},
    {0xE1, "STRING$"}, {0xE2, "USING"},   {0xE3, "INSTR"},  {0xE5, "VARPTR"}, {0xE6, "CSRLIN"},
    {0xE7, "ATTR$"},   {0xE8, "DSKI$"},   {0xE9, "INKEY$"}, {0xEA, "TIME$"},  {0xEB, "DATE$"},
    {0xED, "SRQ"},     {0xEE, "STATUS"},  {0xEF, "POINT"},  {0xF0, ">"},      {0xF1, "="},
    {0xF2, "<"},       {0xF3, "+"},       {0xF4, "-"},      {0xF5, "*"},      {0xF6, "/"},
    {0xF7, "^"},       {0xF8, "AND"},     {0xF9, "OR"},     {0xFA, "XOR"},    {0xFB, "EQV"},
    {0xFC, "IMP"},     {0xFD, "MOD"},
};
constexpr Keyword kNBasicFf[] = {
    {0x81, "LEFT$"}, {0x82, "RIGHT$"}, {0x83, "MID$"}, {0x84, "SGN"},    {0x85, "INT"},
    {0x86, "ABS"},   {0x87, "SQR"},    {0x88, "RND"},  {0x89, "SIN"},    {0x8A, "LOG"},
    {0x8B, "EXP"},   {0x8C, "COS"},    {0x8D, "TAN"},  {0x8E, "ATN"},    {0x8F, "FRE"},
    {0x90, "INP"},   {0x91, "POS"},    {0x92, "LEN"},  {0x93, "STR$"},   {0x94, "VAL"},
    {0x95, "ASC"},   {0x96, "CHR$"},   {0x97, "PEEK"}, {0x98, "SPACE$"}, {0x99, "OCT$"},
    {0x9A, "HEX$"},  {0x9B, "LPOS"},   {0x9C, "PORT"}, {0x9D, "DEC"},    {0x9E, "BCD$"},
    {0x9F, "CINT"},  {0xA0, "CSNG"},   {0xA1, "CDBL"}, {0xA2, "FIX"},    {0xA3, "CVI"},
    {0xA4, "CVS"},   {0xA5, "CVD"},    {0xA6, "DSKF"}, {0xA7, "EOF"},    {0xA8, "LOC"},
    {0xA9, "LOF"},   {0xAA, "FPOS"},   {0xAB, "MKI$"}, {0xAC, "MKS$"},   {0xAD, "MKD$"},
    {0xEC, "IEEE"},
};
// The operators sit two codes lower than in the other linked dialects: '=' is 0xEF here and 0xF1
// there. 0xE6 is absent because it is the apostrophe code.
constexpr Keyword kMsxBasicOne[] = {
    {0x81, "END"},    {0x82, "FOR"},     {0x83, "NEXT"},   {0x84, "DATA"},    {0x85, "INPUT"},
    {0x86, "DIM"},    {0x87, "READ"},    {0x88, "LET"},    {0x89, "GOTO"},    {0x8A, "RUN"},
    {0x8B, "IF"},     {0x8C, "RESTORE"}, {0x8D, "GOSUB"},  {0x8E, "RETURN"},  {0x8F, "REM"},
    {0x90, "STOP"},   {0x91, "PRINT"},   {0x92, "CLEAR"},  {0x93, "LIST"},    {0x94, "NEW"},
    {0x95, "ON"},     {0x96, "WAIT"},    {0x97, "DEF"},    {0x98, "POKE"},    {0x99, "CONT"},
    {0x9A, "CSAVE"},  {0x9B, "CLOAD"},   {0x9C, "OUT"},    {0x9D, "LPRINT"},  {0x9E, "LLIST"},
    {0x9F, "CLS"},    {0xA0, "WIDTH"},   {0xA1, "ELSE"},   {0xA2, "TRON"},    {0xA3, "TROFF"},
    {0xA4, "SWAP"},   {0xA5, "ERASE"},   {0xA6, "ERROR"},  {0xA7, "RESUME"},  {0xA8, "DELETE"},
    {0xA9, "AUTO"},   {0xAA, "RENUM"},   {0xAB, "DEFSTR"}, {0xAC, "DEFINT"},  {0xAD, "DEFSNG"},
    {0xAE, "DEFDBL"}, {0xAF, "LINE"},    {0xB0, "OPEN"},   {0xB1, "FIELD"},   {0xB2, "GET"},
    {0xB3, "PUT"},    {0xB4, "CLOSE"},   {0xB5, "LOAD"},   {0xB6, "MERGE"},   {0xB7, "FILES"},
    {0xB8, "LSET"},   {0xB9, "RSET"},    {0xBA, "SAVE"},   {0xBB, "LFILES"},  {0xBC, "CIRCLE"},
    {0xBD, "COLOR"},  {0xBE, "DRAW"},    {0xBF, "PAINT"},  {0xC0, "BEEP"},    {0xC1, "PLAY"},
    {0xC2, "PSET"},   {0xC3, "PRESET"},  {0xC4, "SOUND"},  {0xC5, "SCREEN"},  {0xC6, "VPOKE"},
    {0xC7, "SPRITE"}, {0xC8, "VDP"},     {0xC9, "BASE"},   {0xCA, "CALL"},    {0xCB, "TIME"},
    {0xCC, "KEY"},    {0xCD, "MAX"},     {0xCE, "MOTOR"},  {0xCF, "BLOAD"},   {0xD0, "BSAVE"},
    {0xD1, "DSKO$"},  {0xD2, "SET"},     {0xD3, "NAME"},   {0xD4, "KILL"},    {0xD5, "IPL"},
    {0xD6, "COPY"},   {0xD7, "CMD"},     {0xD8, "LOCATE"}, {0xD9, "TO"},      {0xDA, "THEN"},
    {0xDB, "TAB("},   {0xDC, "STEP"},    {0xDD, "USR"},    {0xDE, "FN"},      {0xDF, "SPC("},
    {0xE0, "NOT"},    {0xE1, "ERL"},     {0xE2, "ERR"},    {0xE3, "STRING$"}, {0xE4, "USING"},
    {0xE5, "INSTR"},  {0xE7, "VARPTR"},  {0xE8, "CSRLIN"}, {0xE9, "ATTR$"},   {0xEA, "DSKI$"},
    {0xEB, "OFF"},    {0xEC, "INKEY$"},  {0xED, "POINT"},  {0xEE, ">"},       {0xEF, "="},
    {0xF0, "<"},      {0xF1, "+"},       {0xF2, "-"},      {0xF3, "*"},       {0xF4, "/"},
    {0xF5, "^"},      {0xF6, "AND"},     {0xF7, "OR"},     {0xF8, "XOR"},     {0xF9, "EQV"},
    {0xFA, "IMP"},    {0xFB, "MOD"},     {0xFC, "\\"},
};
constexpr Keyword kMsxBasicFf[] = {
    {0x81, "LEFT$"}, {0x82, "RIGHT$"}, {0x83, "MID$"}, {0x84, "SGN"},   {0x85, "INT"},
    {0x86, "ABS"},   {0x87, "SQR"},    {0x88, "RND"},  {0x89, "SIN"},   {0x8A, "LOG"},
    {0x8B, "EXP"},   {0x8C, "COS"},    {0x8D, "TAN"},  {0x8E, "ATN"},   {0x8F, "FRE"},
    {0x90, "INP"},   {0x91, "POS"},    {0x92, "LEN"},  {0x93, "STR$"},  {0x94, "VAL"},
    {0x95, "ASC"},   {0x96, "CHR$"},   {0x97, "PEEK"}, {0x98, "VPEEK"}, {0x99, "SPACE$"},
    {0x9A, "OCT$"},  {0x9B, "HEX$"},   {0x9C, "LPOS"}, {0x9D, "BIN$"},  {0x9E, "CINT"},
    {0x9F, "CSNG"},  {0xA0, "CDBL"},   {0xA1, "FIX"},  {0xA2, "STICK"}, {0xA3, "STRIG"},
    {0xA4, "PDL"},   {0xA5, "PAD"},    {0xA6, "DSKF"}, {0xA7, "FPOS"},  {0xA8, "CVI"},
    {0xA9, "CVS"},   {0xAA, "CVD"},    {0xAB, "EOF"},  {0xAC, "LOC"},   {0xAD, "LOF"},
    {0xAE, "MKI$"},  {0xAF, "MKS$"},   {0xB0, "MKD$"},
};

// Lowest code a keyword can have, as a single byte or after a page prefix. Subtracting it turns
// 0x80 to 0xFF into the indexes 0 to 127 of a KeywordTable.
constexpr std::uint8_t kFirstKeyword = 0x80;
using KeywordTable = std::array<const char*, 0x80>;

// Builds the direct lookup from a sparse list, so that listing a token costs one array access.
// Every code must be 0x80 or above, or the index leaves the array; if a code stood twice, the
// later entry would win.
template <std::size_t N>
constexpr KeywordTable tableOf(const Keyword (&keywords)[N]) {
    // The empty braces set all 128 entries to null, which is what listKeyword tests to tell an
    // unknown code.
    KeywordTable table{};
    for (const Keyword& keyword : keywords) {
        table[keyword.code - kFirstKeyword] = keyword.text;
    }
    return table;
}

// Stands in for the 0xFE page in the linked dialects. listKeyword does not look there for them,
// since it takes their 0xFE as a one-byte code.
constexpr KeywordTable kNoKeywords{};

// The layout decides more than how lines are found. It also sets whether a 0x00 ends a line while
// tokens or text are read, whether 0xFE opens a page, which set of constant codes applies, and
// whether DATA stops at a colon.
enum class LineLayout {
    kLength,  // Hu-BASIC: the line's length, its number, tokens, 0x00
    kLink     // the Microsoft BASICs: the next line's address, number, tokens, 0x00
};
// Only kBcd is tested for, in listConstant. The two binary forms are told apart by the layout,
// which sends Hu-BASIC constants to listHuConstant.
enum class FloatCode { kHuBasic, kMicrosoftBinary, kBcd };
// With kAscii, text bytes from 0x80 up are shown as {0xHH}; with kShiftJis they go through the
// converter first.
enum class Text { kShiftJis, kAscii };

// Everything the shared walk needs to know about a dialect, so that a new one of the same layouts
// is mostly a new row in kDialects. The rows are initialised by position, so a field added or
// moved here has to be added or moved in each row too.
struct DialectTable {
    Dialect dialect;
    const char* name;
    LineLayout layout;
    FloatCode floats;
    Text text;
    bool startsWithMark;   // MSX: 0xFF, then lines linked as loaded at kMsxBase
    bool doubleByDefault;  // a constant with a point but no suffix is a double
    KeywordTable one;      // the one-byte codes, from 0x80
    KeywordTable afterFe;  // Hu-BASIC's second page
    KeywordTable afterFf;
    std::uint8_t data;
    std::uint8_t rem;
    std::uint8_t elseToken;   // stored after ':', listed without it; 0 for none
    std::uint8_t apostrophe;  // ':' REM this is listed as '; 0 for Hu-BASIC's ':' '\''
    int singleDigits;         // digits LIST prints at most
    int doubleDigits;
};

// Per dialect: layout, floats, text; starts with a mark, doubles by default;
// keyword pages; DATA, REM, ELSE and the code after ':' REM that is '; the
// digits LIST prints of a single and a double.
const DialectTable kDialects[] = {
    {Dialect::kHuBasic, "hu-basic", LineLayout::kLength, FloatCode::kHuBasic, Text::kShiftJis,
     false, false, tableOf(kHuBasicOne), tableOf(kHuBasicFe), tableOf(kHuBasicFf), 0x94, 0x97, 0, 0,
     8, 16},
    {Dialect::kN88Basic, "n88-basic", LineLayout::kLink, FloatCode::kMicrosoftBinary,
     Text::kShiftJis, false, false, tableOf(kN88BasicOne), kNoKeywords, tableOf(kN88BasicFf), 0x84,
     0x8F, 0x9F, 0xE9, 7, 16},
    {Dialect::kNBasic, "n-basic", LineLayout::kLink, FloatCode::kMicrosoftBinary, Text::kShiftJis,
     false, false, tableOf(kNBasicOne), kNoKeywords, tableOf(kNBasicFf), 0x84, 0x8F, 0xA1, 0xE4, 7,
     16},
    {Dialect::kMsxBasic, "msx-basic", LineLayout::kLink, FloatCode::kBcd, Text::kAscii, true, true,
     tableOf(kMsxBasicOne), kNoKeywords, tableOf(kMsxBasicFf), 0x84, 0x8F, 0xA1, 0xE6, 6, 14},
};

// Falls back to the first row for a value that has none, so the reference is valid for any input.
// The rows live as long as the program, which lets a Lister keep the reference.
const DialectTable& tableFor(Dialect dialect) {
    for (const DialectTable& table : kDialects) {
        if (table.dialect == dialect) {
            return table;
        }
    }
    return kDialects[0];
}

constexpr std::uint8_t kLineEnd = 0x00;
constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kColon = ':';
constexpr std::uint8_t kApostrophe = '\'';
constexpr std::uint8_t kFePage = 0xFE;
constexpr std::uint8_t kFfPage = 0xFF;
// The same value as kFfPage, told apart by place: walkByLink takes the file's first byte as the
// mark, and listKeyword sees only bytes inside lines.
constexpr std::uint8_t kMsxFileMark = 0xFF;
// MSX links are addresses of a program loaded at 0x8001, the mark before it.
constexpr std::uint16_t kMsxBase = 0x8000;

// The Hu-BASIC constant codes.
constexpr std::uint8_t kHuDigitZero = 0x01;
// Hu-BASIC's digit codes start at 0x01, so 0x05 is the digit 4. The Microsoft digits start at 0x11
// instead.
constexpr std::uint8_t kHuDigitNine = 0x0A;
constexpr std::uint8_t kHuWord = 0x0B;
constexpr std::uint8_t kHuOctal = 0x0D;
constexpr std::uint8_t kHuBinary = 0x0E;
constexpr std::uint8_t kHuHex = 0x0F;
constexpr std::uint8_t kHuDollarHex = 0x11;
constexpr std::uint8_t kHuInteger = 0x12;
constexpr std::uint8_t kHuSingle = 0x15;
constexpr std::uint8_t kHuDouble = 0x18;
constexpr int kHuExponentBias = 128;

// The Microsoft BASICs' constant codes (N88, N and MSX alike).
constexpr std::uint8_t kOctal = 0x0B;
constexpr std::uint8_t kHex = 0x0C;
// Carries the address of a line in memory, not its number, so it can be listed only after the
// whole program has been walked. kLineNumber carries the number itself.
constexpr std::uint8_t kLinePointer = 0x0D;
constexpr std::uint8_t kLineNumber = 0x0E;
constexpr std::uint8_t kByte = 0x0F;
constexpr std::uint8_t kDigitZero = 0x11;
constexpr std::uint8_t kDigitNine = 0x1A;
constexpr std::uint8_t kInteger = 0x1C;
constexpr std::uint8_t kSingle = 0x1D;
constexpr std::uint8_t kDouble = 0x1F;
constexpr int kMicrosoftExponentBias = 128;
// The low seven bits of a BCD number's first byte hold its power of ten plus this: 0x41 stands for
// 1.
constexpr int kBcdExponentBias = 0x40;
constexpr std::uint8_t kBcdSign = 0x80;

constexpr std::size_t kSingleBytes = 4;  // after the code, in every dialect but Hu-BASIC's
constexpr std::size_t kDoubleBytes = 8;
// One exponent byte and four of mantissa, so a Hu-BASIC single has 32 mantissa bits where a
// Microsoft one has 24.
constexpr std::size_t kHuSingleBytes = 5;
constexpr std::size_t kHuDoubleBytes = 8;

// Low byte first: 0x0A 0x00 is 10. Nothing is checked here, so callers first make sure that two
// bytes are left.
std::uint16_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Upper case without leading zeros. The callers pass 16-bit words, at most four digits, so the
// buffer has room to spare.
std::string hexText(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Peels off the lowest digit and puts it in front: 10 in radix 8 gives 2, then 1, so "12". The
// loop runs once before testing, so that 0 becomes "0" and not an empty text. Digits are made from
// '0' up, which holds for radixes up to 10.
std::string radixText(unsigned value, unsigned radix) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % radix));
        value /= radix;
    } while (value != 0);
    return digits;
}

// The visible form of a byte that has no character, such as {0x07}. It always has two hex digits,
// so the six characters and the terminator fit the buffer.
std::string byteMark(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "{0x%02X}", byte);
    return text;
}

std::string lineLabel(std::int32_t number) { return "line " + std::to_string(number) + ": "; }

// The gap from 0xA0 to 0xDF matters: 0xA1 to 0xDF are the one-byte katakana of Shift-JIS, which
// must not swallow the byte after them.
bool isLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Trail bytes overlap ASCII letters and the backslash, so text has to be read a character at a
// time. None is below 0x40, so a quote, a colon or a 0x00 is never taken as the second half of a
// character.
bool isTrailByte(std::uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// In text these bytes are shown as marks; among tokens they are the codes that introduce
// constants.
bool isControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// A line pointer's place in the listing, resolved once every line's
// address is known.
struct PendingPointer {
    // First an offset into the line being built; commitLine turns it into an offset into the whole
    // listing. The number is inserted there, as no placeholder is written.
    std::size_t position;
    std::uint16_t address;
    // The line that holds the pointer, for the problem report, not the line it points to.
    std::int32_t lineNumber;
};

// Turns one tokenised program into text in two passes. A walk chosen by the layout splits the
// bytes into lines; for each, startLine resets the line state, listStatements and its helpers fill
// it, and commitLine adds it to the listing. resolvePointers then puts in the line numbers that
// were known only as addresses. The table and the bytes are held by reference and must outlive the
// object.
class Lister {
public:
    Lister(const DialectTable& dialectTable, const std::vector<std::uint8_t>& program,
           std::vector<ListingProblem>* found)
        : table(dialectTable), bytes(program), problems(found) {}

    // Meant for one call per object, since the listing, the pointers and the addresses build up
    // and are not cleared. When a walk stops early at a damaged place, the lines committed so far
    // are still returned.
    std::string run() {
        if (table.layout == LineLayout::kLength) {
            walkByLength();
        } else {
            walkByLink();
        }
        return resolvePointers();
    }

private:
    const DialectTable& table;
    const std::vector<std::uint8_t>& bytes;
    std::vector<ListingProblem>* problems;
    // Shift-JIS, one character at a time, so that a byte that starts no
    // character is shown as {0xHH} and the rest still reads.
    CharacterConverter shiftJis{"CP932"};
    std::string listing;
    std::vector<PendingPointer> pointers;
    // Start address and number of each line, filled by walkByLink only. Hu-BASIC has no line
    // pointers that would need it.
    std::vector<std::pair<std::uint16_t, std::int32_t>> lineAddresses;

    // The line being listed: kept apart until it is whole.
    std::int32_t number = 0;
    std::string line;
    std::vector<ListingProblem> lineProblems;
    std::vector<PendingPointer> linePointers;
    // One flag per code for each of three pages: 0 for single bytes, 1 after 0xFE, 2 after 0xFF.
    // It limits the reports to one per code and line, while each occurrence is still marked in the
    // text.
    std::array<bool, 3 * 0x100> unknownSeen{};
    bool cutShort = false;

    // Goes straight to the caller's list, past the line being built. A negative line number means
    // the problem belongs to the file as a whole and gets no "line N:" in front. A null list means
    // the caller wants no reports.
    void report(const char* code, std::int32_t lineNumber, const std::string& reason) {
        if (problems != nullptr) {
            problems->push_back(
                {code, lineNumber, lineNumber < 0 ? reason : lineLabel(lineNumber) + reason});
        }
    }

    // Kept with the line and handed on by commitLine, so the problems of a line that is given up
    // vanish with its text.
    void reportInLine(const char* code, const std::string& reason) {
        lineProblems.push_back({code, number, lineLabel(number) + reason});
    }

    // Must come before checkOrder and listStatements, because it sets the number they report under
    // and clears the problems they add to.
    void startLine(std::int32_t lineNumber) {
        number = lineNumber;
        line = std::to_string(lineNumber) + " ";
        lineProblems.clear();
        linePointers.clear();
        unknownSeen.fill(false);
        cutShort = false;
    }

    // Pointer offsets are shifted before the listing grows, because its size at that moment is
    // where the line will start. In "10 GOTO " followed by a pointer, the offset is 8; behind 20
    // characters of earlier lines it becomes 28.
    void commitLine() {
        for (PendingPointer& pointer : linePointers) {
            pointer.position += listing.size();
            pointers.push_back(pointer);
        }
        listing += line;
        listing += '\n';
        if (problems != nullptr) {
            problems->insert(problems->end(), lineProblems.begin(), lineProblems.end());
        }
    }

    void checkOrder(std::int32_t previous, bool first) {
        if (!first && number <= previous) {
            reportInLine("line-order",
                         "its number does not follow line " + std::to_string(previous) + "'s");
        }
    }

    void reportAfterEnd(std::size_t end) {
        if (end < bytes.size()) {
            report("after-end", -1,
                   counted(static_cast<std::int64_t>(bytes.size() - end), "byte", "bytes") +
                       " after the program's end");
        }
    }

    // Lines follow each other by their stored length alone, so a 0x00 inside a line does not end
    // it. A length of 0 is the end mark. A bad length ends the walk, because there is then no way
    // to tell where the next line starts.
    void walkByLength() {
        std::size_t position = 0;
        std::int32_t previous = 0;
        bool first = true;
        // Each line takes at least one byte more than its header, so the walk ends.
        while (true) {
            // position stays at or below the size, since a length is accepted only when it fits
            // the bytes left. The subtraction therefore cannot wrap.
            if (bytes.size() - position < 2) {
                report("no-end-mark", -1, "the program has no end mark");
                return;
            }
            const std::size_t length = readLe16(&bytes[position]);
            if (length == 0) {
                reportAfterEnd(position + 2);
                return;
            }
            if (bytes.size() - position < 4) {
                report("header-cut", -1, "the file ends inside a line's header");
                return;
            }
            const std::int32_t lineNumber = readLe16(&bytes[position + 2]);
            // Four header bytes and the closing 0x00 make 5 the least. With 4, lineEnd would fall
            // before the first token, at position + 3.
            if (length < 5) {
                report("length-too-small", lineNumber, "its length is too small to hold a line");
                return;
            }
            if (length > bytes.size() - position) {
                report("length-past-end", lineNumber, "its length runs past the file's end");
                return;
            }
            startLine(lineNumber);
            checkOrder(previous, first);
            // The length counts the whole line. A line of length 7 at offset 0 has its length at
            // 0, its number at 2, tokens at 4 and 5, and its 0x00 at 6, which is lineEnd.
            const std::size_t lineEnd = position + length - 1;
            listStatements(position + 4, lineEnd);
            // Only reported: the length has already fixed where the next line starts, so the walk
            // goes on.
            if (bytes[lineEnd] != kLineEnd) {
                reportInLine("no-line-end", "it does not end with 0x00");
            }
            commitLine();
            previous = lineNumber;
            first = false;
            position += length;
        }
    }

    // The next line is found by reading tokens up to the 0x00, not by following the link. The link
    // is compared with that place, serves to work out the load address, and is 0 at the program's
    // end. A wrong link inside the file thus costs a report but no lines.
    void walkByLink() {
        std::size_t position = 0;
        if (table.startsWithMark) {
            if (bytes.empty() || bytes[0] != kMsxFileMark) {
                report("no-file-mark", -1, "the file does not start with 0xFF");
                return;
            }
            position = 1;
        }
        // The address that offset 0 of the file would have in memory. For MSX the mark takes
        // offset 0, so the first line, at offset 1, gets address 0x8001.
        std::uint16_t base = kMsxBase;
        std::int32_t previous = 0;
        bool first = true;
        // Each line takes at least its header and end byte, so the walk ends.
        while (true) {
            if (bytes.size() - position < 2) {
                report("no-end-mark", -1, "the program has no end mark");
                return;
            }
            const std::uint16_t link = readLe16(&bytes[position]);
            if (link == 0) {
                reportAfterEnd(position + 2);
                return;
            }
            if (bytes.size() - position < 4) {
                report("header-cut", -1, "the file ends inside a line's header");
                return;
            }
            const std::int32_t lineNumber = readLe16(&bytes[position + 2]);
            startLine(lineNumber);
            checkOrder(previous, first);
            // A search for the next 0x00 byte would not do, because constants may contain zeros:
            // the integer 10 is stored as 0x1C 0x0A 0x00. Only reading the tokens tells such a
            // zero from the line's end.
            const std::size_t end = listStatements(position + 4, bytes.size());
            // No 0x00 was met, so the line has no known end. It is dropped without commitLine,
            // along with its own problems and pointers.
            if (end >= bytes.size()) {
                report("line-past-end", lineNumber, "it runs past the file's end");
                return;
            }
            const std::size_t next = end + 1;
            if (first && !table.startsWithMark) {
                // A saved N88-BASIC file does not say where it was loaded: its
                // first link does.
                base = static_cast<std::uint16_t>(link - next);
            }
            lineAddresses.emplace_back(static_cast<std::uint16_t>(base + position), lineNumber);
            // The subtraction is done in 16 bits, so a link below base wraps to a large offset
            // instead of turning negative.
            const std::size_t linkOffset = static_cast<std::uint16_t>(link - base);
            if (linkOffset != next) {
                // A link beyond the file ends the walk, but the line itself was read whole and is
                // kept. It is committed before the report so that its own problems come first.
                if (linkOffset > bytes.size()) {
                    commitLine();
                    report("link-past-end", lineNumber, "its link runs past the file's end");
                    return;
                }
                reportInLine("link-astray", "its link does not point at the next line");
            }
            commitLine();
            previous = lineNumber;
            first = false;
            position = next;
        }
    }

    // Copies the listing once from front to back and inserts the numbers on the way. That works
    // because the pointers were recorded in the order of the text, so their positions never go
    // backwards. Reports from here follow all those of the walk.
    std::string resolvePointers() {
        if (pointers.empty()) {
            return listing;
        }
        // The binary search below needs ascending addresses, and cut to 16 bits they can wrap
        // around in a long program.
        std::sort(lineAddresses.begin(), lineAddresses.end());
        std::string out;
        std::size_t copied = 0;
        for (const PendingPointer& pointer : pointers) {
            out.append(listing, copied, pointer.position - copied);
            copied = pointer.position;
            // Pairs compare by address and then by number. As -1 is below every line number, the
            // search lands on the first entry with this address: for 0x8001 it finds (0x8001, 10).
            const auto found = std::lower_bound(lineAddresses.begin(), lineAddresses.end(),
                                                std::make_pair(pointer.address, std::int32_t{-1}));
            if (found != lineAddresses.end() && found->first == pointer.address) {
                out += std::to_string(found->second);
            } else {
                // The address has to be the exact start of a line; one that falls inside a line
                // counts as pointing nowhere.
                out += "{line ?}";
                report("pointer-astray", pointer.lineNumber,
                       "a line pointer to no line of the program");
            }
        }
        out.append(listing, copied, std::string::npos);
        return out;
    }

    // Literal bytes up to end, or to a 0x00 (the line's end for the
    // Microsoft BASICs), or to stopAt outside quotes when stopAt is not 0.
    std::size_t appendText(std::size_t position, std::size_t end, std::uint8_t stopAt = 0) {
        // Starts outside quotes even for a string, whose opening quote the caller has already
        // consumed. With kQuote as the stop, the next quote therefore ends the text; with kColon,
        // DATA "A:B":PRINT stops at the second colon only.
        bool quoted = false;
        while (position < end) {
            const std::uint8_t byte = bytes[position];
            // Tested ahead of the quotes, so an unclosed string cannot carry a linked line past
            // its end.
            if (table.layout == LineLayout::kLink && byte == kLineEnd) {
                break;
            }
            // The stop byte is left unread, so the caller handles it: the closing quote of a
            // string, or the colon after DATA.
            if (stopAt != 0 && byte == stopAt && !quoted) {
                break;
            }
            if (byte == kQuote) {
                quoted = !quoted;
            }
            position += appendCharacter(position, end);
        }
        return position;
    }

    // One character of text; returns the bytes it takes.
    std::size_t appendCharacter(std::size_t position, std::size_t end) {
        const std::uint8_t byte = bytes[position];
        if (isControl(byte)) {
            line += byteMark(byte);
            return 1;
        }
        if (byte < 0x80) {
            line.push_back(static_cast<char>(byte));
            return 1;
        }
        if (table.text == Text::kShiftJis) {
            std::size_t width = 1;
            if (isLeadByte(byte)) {
                // Only the lead byte is marked and consumed. What follows may be a closing quote
                // or the line's 0x00, which must still be seen as such.
                if (position + 1 >= end || !isTrailByte(bytes[position + 1])) {
                    line += byteMark(byte);
                    return 1;
                }
                width = 2;
            }
            // A well-formed pair can still have no character. Then only its first byte is marked
            // below, and the second is read again on its own.
            if (shiftJis.append(&bytes[position], width, line)) {
                return width;
            }
        }
        line += byteMark(byte);
        return 1;
    }

    // Marks a code without a keyword in the line and reports it the first time in that line. On
    // Hu-BASIC's second page, 0xFE 0x84 gives page 1 and code 0x84, shown as {0xFE84}. Unassigned
    // control codes among the constants come here too, as page 0.
    void unknown(unsigned page, std::uint8_t code) {
        const std::size_t key = page * 0x100 + code;
        if (page == 0) {
            line += byteMark(code);
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "{0x%02X%02X}", page == 1 ? kFePage : kFfPage, code);
            line += text;
        }
        if (!unknownSeen[key]) {
            unknownSeen[key] = true;
            char text[16];
            if (page == 0) {
                std::snprintf(text, sizeof text, "0x%02X", code);
            } else {
                std::snprintf(text, sizeof text, "0x%02X%02X", page == 1 ? kFePage : kFfPage, code);
            }
            reportInLine("unknown-byte", std::string("no keyword for ") + text);
        }
    }

    void cut() {
        if (!cutShort) {
            cutShort = true;
            reportInLine("number-cut", "a number runs past the line's end");
        }
    }

    // Lists tokens from position up to end; for the Microsoft BASICs also
    // up to the 0x00 that ends a line, whose offset it returns (end when
    // there is none).
    std::size_t listStatements(std::size_t position, std::size_t end) {
        // A Hu-BASIC line is bounded by end, so a 0x00 before that is listed like any other
        // unknown code.
        const bool stopsAtZero = table.layout == LineLayout::kLink;
        while (position < end) {
            const std::uint8_t byte = bytes[position];
            if (stopsAtZero && byte == kLineEnd) {
                return position;
            }
            const std::size_t left = end - position;
            if (byte == kQuote) {
                line.push_back('"');
                // Keywords are not looked for inside a string, since its bytes from 0x80 up are
                // characters. If the closing quote is absent, none is added to the listing.
                position = appendText(position + 1, end, kQuote);
                if (position < end && bytes[position] == kQuote) {
                    line.push_back('"');
                    ++position;
                }
                continue;
            }
            // The pairs with a colon must be tried before the colon is listed as a plain
            // character. The test on left keeps the look at the next byte inside the line.
            if (byte == kColon && left >= 2) {
                const std::uint8_t next = bytes[position + 1];
                if (table.apostrophe == 0 && next == kApostrophe) {
                    line.push_back('\'');
                    position = appendText(position + 2, end);
                    continue;
                }
                // The linked dialects store an apostrophe comment as three bytes, in N88-BASIC
                // 0x3A 0x8F 0xE9. Without this test it would list as ":REM" and a byte mark.
                if (table.apostrophe != 0 && next == table.rem && left >= 3 &&
                    bytes[position + 2] == table.apostrophe) {
                    line.push_back('\'');
                    position = appendText(position + 3, end);
                    continue;
                }
                // Only the colon is skipped here; the next turn lists ELSE from the keyword table.
                // The test for 0 keeps a dialect without such a token from losing a colon that
                // stands before a 0x00.
                if (table.elseToken != 0 && next == table.elseToken) {
                    // LIST shows ELSE without the ':' stored before it.
                    ++position;
                    continue;
                }
            }
            // REM and DATA are taken before the general keyword case because what follows them is
            // text. Read as tokens, the Shift-JIS bytes of a comment would come out as keywords.
            if (byte == table.rem) {
                line += "REM";
                position = appendText(position + 1, end);
                continue;
            }
            if (byte == table.data) {
                line += "DATA";
                // Hu-BASIC keeps the rest of the line; the Microsoft
                // BASICs tokenise again after a ':' outside quotes.
                position =
                    appendText(position + 1, end, table.layout == LineLayout::kLink ? kColon : 0);
                continue;
            }
            if (byte >= kFirstKeyword) {
                position = listKeyword(position, end);
                continue;
            }
            // Both decoders return an offset past what they used, or end when the constant is cut
            // short, so the loop moves forward in either case.
            if (isControl(byte)) {
                position = table.layout == LineLayout::kLength ? listHuConstant(position, end)
                                                               : listConstant(position, end);
                continue;
            }
            // Printable ASCII stands for itself here: variable names, spaces and punctuation are
            // stored as typed.
            line.push_back(static_cast<char>(byte));
            ++position;
        }
        return end;
    }

    // Returns the offset after the token, which is one byte or a prefix and its code. Tokens are
    // written without added spaces, because the program stores its own.
    std::size_t listKeyword(std::size_t position, std::size_t end) {
        const std::uint8_t byte = bytes[position];
        // Hu-BASIC has pages behind both 0xFE and 0xFF. In the linked dialects 0xFE is a one-byte
        // code, the backslash operator in N88-BASIC.
        const bool secondPage =
            table.layout == LineLayout::kLength ? byte >= kFePage : byte == kFfPage;
        if (!secondPage) {
            const char* text = table.one[byte - kFirstKeyword];
            if (text != nullptr) {
                line += text;
            } else {
                unknown(0, byte);
            }
            return position + 1;
        }
        // A second byte below 0x80 is no keyword's: it (a 0x00 that ends the
        // line above all) is left to be read on its own.
        if (position + 1 >= end || bytes[position + 1] < kFirstKeyword) {
            unknown(0, byte);
            return position + 1;
        }
        const std::uint8_t code = bytes[position + 1];
        const KeywordTable& page = byte == kFePage ? table.afterFe : table.afterFf;
        const char* text = page[code - kFirstKeyword];
        if (text != nullptr) {
            line += text;
        } else {
            unknown(byte == kFePage ? 1 : 2, code);
        }
        return position + 2;
    }

    // The constant at position, whose code takes `size` bytes after it;
    // false (and the rest of the line listed as it is) when they are not there.
    bool has(std::size_t position, std::size_t end, std::size_t size) {
        // position is below end, so the subtraction cannot wrap. With the code at offset 10 and
        // end at 12, one byte follows it: enough for a size of 1, not for 2.
        if (end - position - 1 < size) {
            cut();
            return false;
        }
        return true;
    }

    // Decodes Hu-BASIC's own codes, which clash with the Microsoft ones: 0x0F introduces a
    // two-byte hex number here and a one-byte integer there. Returns the offset after the
    // constant, or end when its bytes are not all in the line.
    std::size_t listHuConstant(std::size_t position, std::size_t end) {
        const std::uint8_t code = bytes[position];
        const std::uint8_t* value = &bytes[position + 1];
        if (code >= kHuDigitZero && code <= kHuDigitNine) {
            line.push_back(static_cast<char>('0' + code - kHuDigitZero));
            return position + 1;
        }
        switch (code) {
            case kHuWord:
            case kHuOctal:
            case kHuBinary:
            case kHuHex:
            case kHuDollarHex:
            case kHuInteger: {
                if (!has(position, end, 2)) {
                    return end;
                }
                // The same two bytes read differently by code: 0xFF 0xFF is 65535 as a word,
                // &HFFFF as hex and -1 as an integer.
                const std::uint16_t word = readLe16(value);
                line += code == kHuWord        ? std::to_string(word)
                        : code == kHuOctal     ? "&O" + radixText(word, 8)
                        : code == kHuBinary    ? "&B" + radixText(word, 2)
                        : code == kHuHex       ? "&H" + hexText(word)
                        : code == kHuDollarHex ? "$" + hexText(word)
                                               : std::to_string(static_cast<std::int16_t>(word));
                return position + 3;
            }
            case kHuSingle:
            case kHuDouble: {
                const bool isDouble = code == kHuDouble;
                const std::size_t size = isDouble ? kHuDoubleBytes : kHuSingleBytes;
                if (!has(position, end, size)) {
                    return end;
                }
                // Exponent, then the mantissa most significant first, sign on top.
                std::uint64_t mantissa = 0;
                for (std::size_t i = 1; i < size; ++i) {
                    mantissa = mantissa << 8 | value[i];
                }
                const int bits = static_cast<int>(size - 1) * 8;
                // The top mantissa bit is stored as the sign, because in a normalised number it
                // would be 1 anyway. The sign has to be read before the next line puts that 1
                // back.
                const bool negative = (mantissa >> (bits - 1)) != 0;
                mantissa |= std::uint64_t{1} << (bits - 1);
                // An exponent byte of 0 means the number zero, whatever the mantissa holds. This
                // comes after the leading 1 is set, which would otherwise make it nonzero.
                if (value[0] == 0) {
                    mantissa = 0;
                }
                // The mantissa is passed as a whole number, so the exponent drops by its bit
                // count. For 0x81 and four zero bytes the mantissa is 2^31 and the exponent 129 -
                // 128 - 32 = -31, which makes 1.
                appendFloat(negative, mantissa, bits, value[0] - kHuExponentBias - bits, isDouble);
                return position + 1 + size;
            }
            default:
                unknown(0, code);
                return position + 1;
        }
    }

    // The counterpart of listHuConstant for the linked dialects. Here end is the file's end, so a
    // constant that does not fit makes the walk find no line end and drop the line.
    std::size_t listConstant(std::size_t position, std::size_t end) {
        const std::uint8_t code = bytes[position];
        const std::uint8_t* value = &bytes[position + 1];
        if (code >= kDigitZero && code <= kDigitNine) {
            line.push_back(static_cast<char>('0' + code - kDigitZero));
            return position + 1;
        }
        switch (code) {
            case kOctal:
            case kHex:
            case kLineNumber:
            case kInteger:
            case kLinePointer: {
                if (!has(position, end, 2)) {
                    return end;
                }
                const std::uint16_t word = readLe16(value);
                if (code == kLinePointer) {
                    // The target may be a later line whose address is not known yet, so only the
                    // place in the text is noted and nothing is written.
                    linePointers.push_back({line.size(), word, number});
                } else {
                    line += code == kOctal        ? "&O" + radixText(word, 8)
                            : code == kHex        ? "&H" + hexText(word)
                            : code == kLineNumber ? std::to_string(word)
                                                  : std::to_string(static_cast<std::int16_t>(word));
                }
                return position + 3;
            }
            case kByte:
                if (!has(position, end, 1)) {
                    return end;
                }
                line += std::to_string(value[0]);
                return position + 2;
            case kSingle:
            case kDouble: {
                const bool isDouble = code == kDouble;
                const std::size_t size = isDouble ? kDoubleBytes : kSingleBytes;
                if (!has(position, end, size)) {
                    return end;
                }
                if (table.floats == FloatCode::kBcd) {
                    appendBcd(value, size, isDouble);
                } else {
                    // Mantissa least significant first, sign on top, then the exponent.
                    std::uint64_t mantissa = 0;
                    // Starts at the byte below the exponent and goes down to 0, since the most
                    // significant byte lies last. For 0x00 0x00 0x20 0x84 it reads 0x20, 0x00,
                    // 0x00 and gets 0x200000.
                    for (std::size_t i = size - 1; i-- > 0;) {
                        mantissa = mantissa << 8 | value[i];
                    }
                    const int bits = static_cast<int>(size - 1) * 8;
                    const bool negative = (mantissa >> (bits - 1)) != 0;
                    mantissa |= std::uint64_t{1} << (bits - 1);
                    const std::uint8_t exponent = value[size - 1];
                    if (exponent == 0) {
                        mantissa = 0;
                    }
                    // Continuing that example, the leading 1 makes the mantissa 0xA00000 and the
                    // exponent is 132 - 128 - 24 = -20, so the number is 10485760 / 2^20 = 10.
                    appendFloat(negative, mantissa, bits, exponent - kMicrosoftExponentBias - bits,
                                isDouble);
                }
                return position + 1 + size;
            }
            default:
                unknown(0, code);
                return position + 1;
        }
    }

    // The first byte holds the sign and the power of ten, the others two decimal digits each: 6
    // for a single, 14 for a double. The digits are a fraction, so 0x41 0x31 0x40 0x00 is 0.314
    // times 10^1, or 3.14.
    void appendBcd(const std::uint8_t* value, std::size_t size, bool isDouble) {
        std::string digits;
        for (std::size_t i = 1; i < size; ++i) {
            const int high = value[i] >> 4;
            const int low = value[i] & 0x0F;
            // A half byte above 9 is no digit, so the number is shown as raw marks, its exponent
            // byte included. The caller still steps over all its bytes, so the tokens after it are
            // read in place.
            if (high > 9 || low > 9) {
                reportInLine("not-bcd", "a number whose digits are not BCD");
                for (std::size_t j = 0; j < size; ++j) {
                    line += byteMark(value[j]);
                }
                return;
            }
            digits.push_back(static_cast<char>('0' + high));
            digits.push_back(static_cast<char>('0' + low));
        }
        const int exponent = (value[0] & ~kBcdSign) - kBcdExponentBias;
        // As in the binary forms, an exponent field of 0 means zero whatever the digits are; it is
        // passed on as a number with no digits.
        if ((value[0] & ~kBcdSign) == 0) {
            digits.clear();
        }
        appendWithSuffix(
            decimalFloatText((value[0] & kBcdSign) != 0, digits, exponent, styleOf(isDouble)),
            isDouble);
    }

    // The letter chosen here is also what appendWithSuffix looks for to see that a number was
    // written with an exponent.
    FloatStyle styleOf(bool isDouble) const {
        return isDouble ? FloatStyle{table.doubleDigits, 'D'} : FloatStyle{table.singleDigits, 'E'};
    }

    void appendFloat(bool negative, std::uint64_t mantissa, int bits, int exponent, bool isDouble) {
        appendWithSuffix(binaryFloatText(negative, mantissa, bits, exponent, styleOf(isDouble)),
                         isDouble);
    }

    // The type mark LIST adds where the text alone would read back as
    // another type: an integer without a point, else the dialect's default.
    void appendWithSuffix(const std::string& text, bool isDouble) {
        line += text;
        // An exponent letter already tells the type, E for a single and D for a double, so no mark
        // is added.
        if (text.find_first_of("ED") != std::string::npos) {
            return;
        }
        // In N88-BASIC a double 1.5 becomes 1.5# and a single stays 1.5; in MSX-BASIC, where
        // doubles are the default, the single becomes 1.5! instead. A whole number such as 3 gets
        // its mark in either case, as 3! or 3#.
        if (text.find('.') == std::string::npos || isDouble != table.doubleByDefault) {
            line.push_back(isDouble ? '#' : '!');
        }
    }
};

}  // namespace

const char* dialectName(Dialect dialect) { return tableFor(dialect).name; }

// Each call works with a Lister of its own, so calls share no listing state. Problems are added
// behind what the caller's list already holds, and a null list is allowed. Damage in the program
// shows up in the reports, and the text covers the lines read up to there.
std::string listProgram(Dialect dialect, const std::vector<std::uint8_t>& bytes,
                        std::vector<ListingProblem>* problems) {
    return Lister(tableFor(dialect), bytes, problems).run();
}

// The name must match a table name exactly, in lower case with its hyphen, such as "n88-basic".
// When nothing matches, the result is false and *dialect keeps its value.
bool dialectFromName(const std::string& name, Dialect* dialect) {
    for (const DialectTable& table : kDialects) {
        if (name == table.name) {
            *dialect = table.dialect;
            return true;
        }
    }
    return false;
}

}  // namespace d88::basic
