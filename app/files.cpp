/*
 * Describes three files as constant tables of fields, keys and attributes, then builds one shared
 * object from each, on whose buffers the forms and listings work directly.
 */
#include "app/files.h"

namespace vd::app {

namespace {

// Offsets leave no gaps: the first four strings fill bytes 0 to 62, YEAR takes 3, PRICE and VALUE
// 6 each, and SCANIMAGE ends at 78 + 12 = 90, the record length declared below. A changed width
// moves every later offset and that length.
const FieldDef kCardFields[] = {
    {"CAR:LASTNAME", Shape::string(20), 0},   {"CAR:FIRSTNAME", Shape::string(15), 20},
    {"CAR:COMPANY", Shape::string(20), 35},   {"CAR:NUMBER", Shape::string(8), 55},
    {"CAR:YEAR", Shape::decimal(5, 0), 63},   {"CAR:PRICE", Shape::decimal(9, 2), 66},
    {"CAR:VALUE", Shape::decimal(9, 2), 72},  {"CAR:SCANIMAGE", Shape::string(12), 78},
};
const FieldDef kCardMemo[] = {{"CAR:NOTES", Shape::string(30), 0, 4}};

// Every key: a KEY with duplicates allowed, case-insensitive, blank entries left out.
constexpr uint8_t kCardKeyAttributes = key_attr::kDuplicates | key_attr::kNoCase;
// Key parts count fields from 1, while the CardField enum starts at 0: {1, 2, 5} is LASTNAME,
// FIRSTNAME, YEAR.
const uint16_t kNameKey[] = {1, 2, 5};
const uint16_t kYearKey[] = {5, 1, 2};
const uint16_t kCompanyKey[] = {3, 1, 2, 5};
const KeyDeclaration kCardKeys[] = {
    {"CAR:NAME_KEY", kCardKeyAttributes, kNameKey},
    {"CAR:YEAR_KEY", kCardKeyAttributes, kYearKey},
    {"CAR:COMPANY_KEY", kCardKeyAttributes, kCompanyKey},
};

const FieldDef kConfigFields[] = {
    {"FIG:PICTUREPATH", Shape::string(20), 0},
    {"FIG:SCANNERPATH", Shape::string(20), 20},
    {"FIG:SCANNERNAME", Shape::string(20), 40},
};
const uint16_t kPictureKey[] = {1};
const KeyDeclaration kConfigKeys[] = {{"FIG:PICTUREKEY", kCardKeyAttributes, kPictureKey}};

const FieldDef kTextFields[] = {
    {"", Shape::string(20), 0},  {"", Shape::string(15), 20}, {"", Shape::string(20), 35},
    {"", Shape::string(8), 55},  {"", Shape::string(10), 63}, {"", Shape::string(11), 73},
};

}  // namespace

const FileDeclaration CARDS2_DECLARATION = {
    FileKind::Data, "CARDS2.DAT", "CAR",
    file_attr::kCreate | file_attr::kReclaim | file_attr::kMemo,  // 0x00A8
    "RECORD", "   ", 90, kCardFields, kCardKeys, {"NOTES", 120, 0, kCardMemo},
};

const FileDeclaration CONFIG2_DECLARATION = {
    FileKind::Data, "CONFIG2.DAT", "FIG",
    file_attr::kCreate | file_attr::kReclaim,  // 0x00A0
    "RECORD", "   ", 60, kConfigFields, kConfigKeys, {"NOTES", 0, 0, {}},
};

const FileDeclaration CARDS_TXT_DECLARATION = {
    FileKind::DosText, "CARDS.TXT", "", 0, "", "", 84, kTextFields, {}, {},
};

// Objects in one file are initialised top to bottom, so these stay below the declarations they are
// built from.
DeclaredFile CARDS2(CARDS2_DECLARATION);
DeclaredFile CONFIG2(CONFIG2_DECLARATION);
DeclaredFile CARDS_TXT(CARDS_TXT_DECLARATION);

}  // namespace vd::app
