// The application's files: the card file CARDS2, the configuration file CONFIG2 and the text
// export CARDS.TXT, each declared once with its shared record buffer (and the card file's memo
// buffer NOTES). Field and key numbers below index the declarations.
#pragma once

#include "runtime/files/file_declaration.h"

namespace vd::app {

// Fields of the card record, in declaration order.
enum CardField : size_t {
  CAR_LASTNAME, CAR_FIRSTNAME, CAR_COMPANY, CAR_NUMBER, CAR_YEAR, CAR_PRICE, CAR_VALUE, CAR_SCANIMAGE,
};
enum CardKey : size_t { CAR_NAME_KEY, CAR_YEAR_KEY, CAR_COMPANY_KEY };
// The memo NOTES: one array field of four 30-character lines.
enum CardMemoField : size_t { CAR_NOTES };

enum ConfigField : size_t { FIG_PICTUREPATH, FIG_SCANNERPATH, FIG_SCANNERNAME };
enum ConfigKey : size_t { FIG_PICTUREKEY };

extern const FileDeclaration CARDS2_DECLARATION;
extern const FileDeclaration CONFIG2_DECLARATION;
extern const FileDeclaration CARDS_TXT_DECLARATION;

extern DeclaredFile CARDS2;
extern DeclaredFile CONFIG2;
extern DeclaredFile CARDS_TXT;  // six unnamed STRING fields of 20, 15, 20, 8, 10 and 11

}  // namespace vd::app
