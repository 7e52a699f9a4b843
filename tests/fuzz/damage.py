"""Byte edits that turn documents and archives made by our own tools into the reproducers of
faults found by fuzzing (used by make-corpus). Every edit keeps the document loadable by the
checks that existed when the fault was found."""
import struct
import sys
from pathlib import Path


def packed(data, at):
    """(count, item width, offset of the first item, encoded size) of a packed array."""
    count_width = data[at] - 12
    count = int.from_bytes(data[at + 1:at + 1 + count_width], "little")
    item_width = data[at + 1 + count_width] - 12
    return count, item_width, at + 2 + count_width, 2 + count_width + count * item_width


def get(data, array, i):
    _, width, items, _ = array
    return int.from_bytes(data[items + i * width:items + (i + 1) * width], "little")


def put(data, array, i, value):
    _, width, items, _ = array
    data[items + i * width:items + (i + 1) * width] = value.to_bytes(width, "little")


def trie(data):
    at = struct.unpack_from("<I", data, 12)[0]
    base = packed(data, at)
    check = packed(data, at + base[3])
    terminal = packed(data, at + base[3] + check[3])
    return base, check, terminal


def root_keys(data):
    """The key-index array of the root object."""
    root = struct.unpack_from("<I", data, 36)[0]
    assert data[root] == 33
    return packed(data, root + 1)


def archive_input(info, body, out):
    index = Path(info).read_bytes()
    Path(out).write_bytes(struct.pack("<I", len(index)) + index + Path(body).read_bytes())


def reproducers(corpus):
    corpus = Path(corpus)
    kinds = bytearray((corpus / "psb_load/kinds.psb").read_bytes())

    # Root keys out of order: the binary search misses a member enumeration shows.
    doc = bytearray(kinds)
    keys = root_keys(doc)
    first, second = get(doc, keys, 0), get(doc, keys, 1)
    put(doc, keys, 0, second)
    put(doc, keys, 1, first)
    (corpus / "psb_load/repro_keys_out_of_order.psb").write_bytes(doc)

    # The same key twice: a name finds one member, enumeration shows two.
    doc = bytearray(kinds)
    keys = root_keys(doc)
    put(doc, keys, 1, get(doc, keys, 0))
    (corpus / "psb_load/repro_keys_repeated.psb").write_bytes(doc)

    # A key trie whose terminal node of key 1 names key 0: lookup and enumeration disagree.
    doc = bytearray(kinds)
    base, _, terminal = trie(doc)
    put(doc, base, get(doc, terminal, 1), 0)
    (corpus / "psb_load/repro_trie_inconsistent.psb").write_bytes(doc)

    # The same documents as version 2 (the section offsets are absolute, so only the version
    # changes).
    doc = bytearray(kinds)
    doc[4:6] = (2).to_bytes(2, "little")
    (corpus / "psb_load/kinds_version2.psb").write_bytes(doc)

    # A struct config whose struct "sub" is found by key lookup but not enumerated: the trie
    # sends "sub" to the key index of the field name "x", and the root object lists that index
    # in place of the one of "sub".
    doc = bytearray((corpus / "mstruct/all_fields.psb").read_bytes())
    base, check, terminal = trie(doc)
    names = key_names(doc, base, check, terminal)
    sub, x = names.index("sub"), names.index("x")
    put(doc, base, get(doc, terminal, sub), x)
    keys = root_keys(doc)
    for i in range(keys[0]):
        if get(doc, keys, i) == sub:
            put(doc, keys, i, x)
    (corpus / "mstruct/repro_struct_found_not_enumerated.psb").write_bytes(doc)

    # An archive whose entry states more bytes in its container header than its stream holds.
    data = bytearray((corpus / "archive/basic.bin").read_bytes())
    index_size = struct.unpack_from("<I", data, 0)[0]
    body = 4 + index_size
    assert data[body:body + 4] == b"mdf\0"
    stated = struct.unpack_from("<I", data, body + 4)[0]
    struct.pack_into("<I", data, body + 4, stated + 16)
    (corpus / "archive/repro_container_short.bin").write_bytes(data)


def closure_instructions(data):
    """Offsets of the instructions of the top-level function of a compiled closure (8 bytes each:
    arg1 as int32, then op, arg0, arg2, arg3)."""
    at = 2 + 8  # FA FA, "SQIR", character size
    def obj(at):
        tag = struct.unpack_from("<I", data, at)[0]
        if tag == 0x01000001:
            return at + 4
        if tag in (0x05000002, 0x05000004):
            return at + 8
        assert tag == 0x08000010, hex(tag)
        return at + 8 + struct.unpack_from("<i", data, at + 4)[0]
    at = obj(obj(at + 4)) + 4
    counts = struct.unpack_from("<8i", data, at)
    at += 32 + 4
    for _ in range(counts[0]):
        at = obj(at)
    at += 4
    for _ in range(counts[1]):
        at = obj(at)
    at += 4
    for _ in range(counts[2]):
        at = obj(obj(at + 4))
    at += 4
    for _ in range(counts[3]):
        at = obj(at) + 12
    at += 4 + 8 * counts[4] + 4 + 4 * counts[5] + 4
    return [at + 8 * i for i in range(counts[6])]


def closure_operand(source, out, op, field, value):
    """Sets one operand (arg1 as int32, or the byte arg0, arg2 or arg3) of the first instruction
    with opcode `op`."""
    data = bytearray(Path(source).read_bytes())
    at = next(i for i in closure_instructions(data) if data[i + 4] == int(op))
    if field == "arg1":
        struct.pack_into("<i", data, at, int(value))
    else:
        data[at + {"arg0": 5, "arg2": 6, "arg3": 7}[field]] = int(value)
    Path(out).write_bytes(data)


def key_names(data, base, check, terminal):
    names = []
    for i in range(terminal[0]):
        node = get(data, check, get(data, terminal, i))
        name = bytearray()
        while node != 0:
            parent = get(data, check, node)
            name.append(node - get(data, base, parent))
            node = parent
        names.append(bytes(reversed(name)).decode())
    return names


if __name__ == "__main__":
    if sys.argv[1] == "archive-input":
        archive_input(*sys.argv[2:5])
    elif sys.argv[1] == "reproducers":
        reproducers(sys.argv[2])
    elif sys.argv[1] == "closure-operand":
        closure_operand(*sys.argv[2:7])
    else:
        sys.exit("usage: damage.py archive-input INFO BODY OUT | reproducers CORPUS_DIR | closure-operand IN OUT OP FIELD VALUE")
