"""Fixed-size text members of records (1024 bytes): a string of at most 1024
characters, zero-padded; a longer one is refused."""

import pytest

padded_text_check = pytest.importorskip("padded_text_check")

SIZE = 1024


@pytest.fixture
def record():
    record = padded_text_check.PaddedRecord()
    padded_text_check.fillPadded(record, ord("#"))
    return record


def raw(record):
    return bytes(padded_text_check.paddedByte(record, i) for i in range(SIZE))


@pytest.mark.parametrize("text", ["abc", "", "x" * (SIZE - 1), "y" * SIZE, "a\u00e9"])
def test_text_is_stored_zero_padded(record, text):
    padded_text_check._padded_text_check.PaddedRecord_cText_set(record, text)
    data = text.encode()
    assert raw(record) == data + b"\0" * (SIZE - len(data))
    assert record.cText == text


@pytest.mark.parametrize("value", ["z" * (SIZE + 1), "\u00e9" * 513, 42])
def test_longer_text_or_another_type_is_refused(record, value):
    with pytest.raises(TypeError, match=r"^in method 'PaddedRecord_cText_set', argument 2 of type 'char \[1024\]'$"):
        record.cText = value
    assert raw(record) == b"#" * SIZE


def test_none_clears_the_member(record):
    record.cText = None
    assert raw(record) == b"\0" * SIZE
