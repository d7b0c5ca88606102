// A record with a fixed-size text member, wrapped through the module's
// padded-text conversions so the tests can look at the raw bytes.
%module padded_text_check

%include "padded_text.i"

%apply char PADDEDTEXT[ANY] { char cText[ANY] };

%inline %{
struct PaddedRecord {
  char cText[1024];
};

int paddedByte(const PaddedRecord *record, int index) {
  return static_cast<unsigned char>(record->cText[index]);
}

void fillPadded(PaddedRecord *record, int value) {
  for (char &c : record->cText) c = static_cast<char>(value);
}
%}
