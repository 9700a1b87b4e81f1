/*
 * Holds the utility's whole manual as one constant text and hands it out; nothing is computed or
 * printed here. The text restates by hand what the commands do, so a change to an option, a limit,
 * a column or an exit status elsewhere has to be carried over here. One such pair is the 120
 * seconds given under --wait, which is the starting value of wait_for in file_sets.cpp. Another is
 * the exit status: import returns kProblems for a refused row but kCannot when the set cannot be
 * opened, the distinction the last paragraph draws.
 */
#include "tools/valderon_db/commands.h"

namespace vd::db {

// The pointer leads to a string literal, so it stays valid for the whole run and the caller must
// not free it. In a raw literal the line breaks, indentation, quotes and backslashes come out
// exactly as typed, and an escape such as \n would show as two characters. The text starts right
// after the opening parenthesis, so there is no blank line at its top, and it ends with a line
// feed. A closing parenthesis directly followed by a double quote would end the literal early; the
// quoted amount in the CSV paragraph has the two the other way round, which does no harm.
const char* help_text() {
  return R"(Usage: valderon-db [-C DIR] COMMAND [ARGUMENTS]

The data-file utility of VALDERONS. It works on the card file set CARDS2 (CARDS2.DAT, .MEM,
.K01 to .K03) and the configuration file set CONFIG2 (CONFIG2.DAT, .K01) in the current
directory, or in DIR with -C, through the program's own file engine. A CSV file named on the
command line is found from the directory you are in, not from DIR.

Options (after the command):
  --wait SECONDS
      A command that opens a set whose header another station has locked (the whole file,
      or a transaction) waits for it, saying so on standard error. A lock that has not
      changed for SECONDS (120, the program's stale time-out, unless given) was left by a
      station that stopped: it is cleared and the command goes on. check waits as long for
      the header lock that a station stopped half-way through a statement keeps.

A set that a station had open for writing when it ended without closing it (the power went,
or it was killed) still has its marker CARDS2.OPN (or CONFIG2.OPN) beside it. Every command
but check that opens such a set while no other station has it open first mends it, as repair
does, and says so on standard error; the program does the same when it starts.

Commands:
  check [CARDS2|CONFIG2]
      Verify a file set completely (every set that is there without a name): the header
      against the records, the deleted chain, the declaration in the data file, the memo
      file, every record against what the statements write (a status byte no statement
      writes, a number whose packed digits are not digits, a NUL byte in a text field), every
      key file against the records, and what a killed rebuild left. One line per problem. The
      files are read without being changed and shared with everyone, so a set that the
      program has open can be checked.
      Exit status 0 when clean, 1 when problems were found, 2 when the files cannot be read.
  rebuild [CARDS2|CONFIG2]
      BUILD of every key of the set, as the program does it. It needs the files to itself:
      when another station has them open it says so and changes nothing.
  repair [CARDS2|CONFIG2]
      Mend what a station that stopped, a killed import or rebuild, a power cut or a full
      disk leaves, so that the set passes check: a lock left in the header is cleared; a
      header that counts more records than the file holds whole counts the whole ones; a
      record or a memo block whose writing never finished is cut off; a record whose bytes
      no statement writes, or whose notes cannot be followed, is set aside (its bytes kept
      in CARDS2.BAD, the record marked deleted); memo blocks that belong to no card go back
      to the free chain; the deleted chain and counts follow the records; a damaged
      declaration is written back; and then every key is rebuilt. A card whose bytes are
      sound is never dropped; every change is printed; a set that checks clean is left as
      it is. Needs the files to itself.
  dump [CARDS2|CONFIG2] [--key NAME | --physical]
      The live records as CSV on standard output, the record number first, in record-number
      order (--physical, the default) or in the order of a key (NAME such as NAME_KEY,
      YEAR_KEY, COMPANY_KEY or CAR:NAME_KEY). A key leaves out the records whose key
      components are all blank or zero.
  export FILE.csv
      Every card as CSV (- for standard output), in record-number order.
  export --sqlite FILE
      Every card into a new SQLite database FILE: one table cards with the columns of the
      CSV export (money as real numbers, the notes one text with line feeds, the rowid the
      record number) and the indexes name_key, year_key and company_key. It is written under
      a temporary name and takes FILE's name only once it is complete.
      Example: valderon-db export --sqlite cards.db
  find [FILTER ...] [--csv] [--count]
      The cards that pass every filter given: --lastname PREFIX and --firstname PREFIX (the
      beginning of the name), --company NAME, --number NUMBER (the whole text), --year 1952
      or --year 1950-1959, --value-min AMOUNT and --value-max AMOUNT (12.50), --notes WORD
      (anywhere in the notes). Texts compare without regard to case. As a table of name,
      company, number, year, price and value with the count and the total value at the end;
      --csv gives the columns of export (so the cards can be imported elsewhere); --count
      gives only the count and the total value. A last name, a company or a year range is
      looked up in its key; other filters read every card.
      Example: valderon-db find --company topps --year 1950-1959
  report --by year|decade|company|player [--csv]
      For each year, decade, company or player: the cards, the total paid, the total value
      and the gain; the cards without one last, as (none); then the whole collection.
      Example: valderon-db report --by decade --csv > decades.csv
  report --duplicates [--csv]
      The cards that are in the set more than once (the same name, company, number and
      year, without regard to case), with the number of copies and their record numbers.
      Example: valderon-db report --duplicates
  import FILE.csv
      Add the cards of a CSV file (- for standard input) to CARDS2; the set is created when
      CARDS2.DAT is not there. The file is opened shared, so imports can run together and
      while the program runs. Every row is checked before the first card is added: a value
      a card cannot hold is refused with its row and the reason, and then nothing is
      imported; a malformed field (a stray quote) ends the reading there, after the rows
      before it were checked. The cards are committed to disk together at the end (the
      engine's deferred commit), not one by one. If the import is stopped before it ends
      (killed, a full disk, or the power goes), the cards in the set before it are kept; of
      the cards it added some may be missing (or come back without notes that had not
      reached the disk), and the key files may disagree with the data file: the set's next
      opening mends it (below), and `valderon-db repair` does too. Importing the same
      file twice adds its cards twice (the keys allow duplicates). While standard error is
      a terminal, the cards done and the cards a second are shown there.
  stats [CARDS2|CONFIG2]
      Records and deleted slots, the size of every file, and for each key its entries,
      depth and how full the nodes of each level are.

export, find and report read the cards shared, as a station of the program does; while
standard error is a terminal, a pass over the whole set shows how far it has come.

CSV (RFC 4180): a header row naming the columns lastname, firstname, company, number,
year, price, value, scanimage, notes (import takes them in any order, each once, and any of
them may be left out: a column not named is blank, or 0, in every card); fields with a
comma, a quote or a line break are quoted, a quote inside one is doubled; lines end in CR LF
(a line feed alone is read too). Text is UTF-8 in the CSV and code page 437 in the files; a
character code page 437 lacks is refused. Trailing blanks are not written. year is a whole
number of up to 5 digits; price and value have up to 9 digits before the point and 2 after
it ("1234.50"); an empty number is 0. notes is one text of up to 120 characters in four rows
of 30, filled in order as the card form's text box fills them: a line longer than 30
characters goes on in the next row, and a line break starts a new row; export writes the
rows joined by line breaks. A line longer than 65,536 bytes or a field longer than 4,096
bytes is refused.

Exit status: 0 done, 1 problems found or input refused, 2 the files cannot be read or written
(or the command line is wrong).
)";
}

}  // namespace vd::db
