"""The reference side of the protocol-buffers round trips (tests/managed/ProtobufTest.cpp).

Runs on the system's Python with its protocol-buffers runtime and the classes protoc generated
from fixtures/peer.proto (peer_pb2, found through PYTHONPATH).

  write DIR    the cases as this side encodes them: DIR/cases.txt lists "same NAME TYPE" (both
               sides build the message; NAME.py.bin) and "decode NAME TYPE" (an input only this
               side writes, NAME.py.bin, and its canonical re-encoding after a parse as TYPE here,
               NAME.expect.bin)
  check DIR    decodes the serializer's NAME.cs.bin of every "same" case and compares it with
               this side's message
  reject DIR   DIR/malformed.txt lists "NAME TYPE HEX"; every input must fail to parse here
  backend      prints the runtime's implementation (cpp, upb or python)

Exit status 0 when everything held; failures are printed one per line.
"""
import math
import os
import struct
import sys
import warnings

from google.protobuf.internal import api_implementation
from google.protobuf.message import DecodeError

import peer_pb2 as pb

I32_MIN, I32_MAX = -(1 << 31), (1 << 31) - 1
I64_MIN, I64_MAX = -(1 << 63), (1 << 63) - 1
U32_MAX, U64_MAX = (1 << 32) - 1, (1 << 64) - 1
FLT_MAX = struct.unpack('<f', bytes.fromhex('ffff7f7f'))[0]
FLT_TRUE_MIN = struct.unpack('<f', bytes.fromhex('01000000'))[0]
DBL_MAX = sys.float_info.max
NAN_PAYLOAD = struct.unpack('<d', bytes.fromhex('010000000000f87f'))[0]  # a quiet NaN with a payload
FLOAT_NAN = struct.unpack('<f', bytes.fromhex('0000c07f'))[0]


def canonical(message):
    return message.SerializeToString(deterministic=True)


def typical_scalars():
    return pb.Scalars(i32=150, i64=-2, u32=300, u64=1 << 40, s32=-1, s64=-300, f32=7, f64=0xFEDCBA9876543210,
                      sf32=-5, sf64=-6, fl=1.5, db=-2.25, flag=True, text='héllo, 世界 🎮', raw=b'\x00\xff\x10',
                      color=pb.GREEN)


def node(value, depth, label=''):
    n = pb.Node(value=value, label=label)
    if depth > 0:
        n.child.CopyFrom(node(value + 1, depth - 1, 'child'))
        for i in range(2):
            n.children.add().CopyFrom(pb.Node(value=value * 10 + i, label='leaf %d' % i))
    return n


def deep(levels):
    top = pb.Node()
    cur = top
    for _ in range(levels):
        cur = cur.child
    cur.value = levels
    return top


def same_cases():
    cases = {}
    cases['scalars_empty'] = pb.Scalars()
    cases['scalars_typical'] = typical_scalars()
    cases['scalars_max'] = pb.Scalars(i32=I32_MAX, i64=I64_MAX, u32=U32_MAX, u64=U64_MAX, s32=I32_MAX, s64=I64_MAX,
                                      f32=U32_MAX, f64=U64_MAX, sf32=I32_MAX, sf64=I64_MAX, fl=FLT_MAX, db=DBL_MAX,
                                      flag=True, text='x' * 200, raw=bytes(range(256)) + bytes(44), color=pb.BLUE)
    cases['scalars_min'] = pb.Scalars(i32=I32_MIN, i64=I64_MIN, u32=1, u64=1, s32=I32_MIN, s64=I64_MIN, f32=1, f64=1,
                                      sf32=I32_MIN, sf64=I64_MIN, fl=FLT_TRUE_MIN, db=-0.0, color=pb.INFRARED)
    cases['scalars_special'] = pb.Scalars(fl=math.inf, db=NAN_PAYLOAD, u64=1 << 63, i32=-1, color=99)
    cases['optionals_unset'] = pb.Optionals()
    cases['optionals_zero'] = pb.Optionals(i32=0, s64=0, f32=0, db=0.0, flag=False, text='', raw=b'', color=pb.COLOR_NONE,
                                           fl=0.0)
    cases['optionals_values'] = pb.Optionals(i32=-3, s64=I64_MIN, f32=U32_MAX, db=0.5, flag=True, text='set',
                                             raw=b'\x01', color=pb.INFRARED, fl=FLOAT_NAN)
    r = pb.Repeated()
    r.i32.extend([0, 1, -1, I32_MAX, I32_MIN])
    r.i64.extend([0, -1, I64_MAX, I64_MIN])
    r.u32.extend([0, 127, 128, U32_MAX])
    r.u64.extend([0, 16383, 16384, U64_MAX])
    r.s32.extend([0, -1, 1, I32_MIN, I32_MAX])
    r.s64.extend([0, -1, 1, I64_MIN, I64_MAX])
    r.f32.extend([0, 1, U32_MAX])
    r.f64.extend([0, 1, U64_MAX])
    r.sf32.extend([0, -1, I32_MIN])
    r.sf64.extend([0, -1, I64_MIN])
    r.fl.extend([0.0, -0.0, 1.5, -math.inf])
    r.db.extend([0.0, -0.0, 1e300, math.inf])
    r.flag.extend([True, False, True])
    r.color.extend([pb.RED, pb.COLOR_NONE, pb.INFRARED, 99])
    r.i32_unpacked.extend([0, -1, 300])
    r.s64_unpacked.extend([0, I64_MIN])
    r.db_unpacked.extend([0.0, 2.5])
    r.color_unpacked.extend([pb.COLOR_NONE, pb.INFRARED])
    r.flag_unpacked.extend([False, True])
    cases['repeated_numbers'] = r
    r = pb.Repeated()
    r.text.extend(['', 'a', '中文', '🎮' * 40])
    r.raw.extend([b'', b'\x00', bytes(range(200))])
    r.msgs.extend([pb.Scalars(), pb.Scalars(i32=1), typical_scalars()])
    cases['repeated_text_and_messages'] = r
    m = pb.Maps()
    for k, v in [('', 0), ('a', 1), ('b', -2), ('é', 3), ('\uffff', 4), ('😀', 5), ('\ue000', 6)]:
        m.by_name[k] = v
    for k, v in [(-1, 'neg'), (0, ''), (7, 'seven')]:
        m.names[k] = v
    m.things[-5].CopyFrom(pb.Scalars())
    m.things[3].CopyFrom(typical_scalars())
    m.things[I64_MIN].CopyFrom(pb.Scalars(i32=1))
    m.flags[False] = b''
    m.flags[True] = b'\x01\x02'
    m.weights[0] = 0.0
    m.weights[U64_MAX] = -1.5
    m.colors[U32_MAX] = pb.INFRARED
    m.colors[2] = pb.COLOR_NONE
    m.deltas[I64_MIN] = -1
    m.deltas[5] = I32_MAX
    m.stamps[9] = U64_MAX
    m.ratios[-9] = 0.25
    m.switches[-2] = True
    m.switches[2] = False
    m.codes[U64_MAX] = I32_MIN
    m.counts[-1] = 1
    m.counts[I32_MAX] = 0
    m.trees['x'].CopyFrom(node(1, 2))
    m.trees['']
    cases['maps_all'] = m
    cases['tree'] = node(1, 5, 'root')
    cases['deep_100'] = deep(100)
    cases['sparse'] = pb.Sparse(one=1, fifteen=15, sixteen=16, n2047='a', n2048='b', n262143=-262143, n262144=True,
                                top=3.25)
    o = pb.Outer(scalars=typical_scalars(), repeated=cases['repeated_numbers'], maps=cases['maps_all'],
                 optionals=cases['optionals_zero'], tree=node(2, 2), sparse=cases['sparse'])
    o.more.add().scalars.i32 = 1
    o.more.add()
    cases['outer'] = o
    large = pb.Large(blob=bytes(i % 251 for i in range(70000)), text='ab中文🎮' * 4000)
    for i in range(2000):
        large.nodes.add().CopyFrom(pb.Node(value=i, label=('label %d ' % i) * 12, children=[pb.Node(value=-i)]))
    cases['large'] = large
    return cases


def h(text):
    return bytes.fromhex(text.replace(' ', ''))


def decode_cases():
    """name -> (message type here, input bytes, type to parse the input as for the canonical form,
    whether unknown fields are dropped)."""
    cases = {}
    a = pb.Outer(scalars=pb.Scalars(i32=1, text='a'), repeated=pb.Repeated(i32=[1, 2], msgs=[pb.Scalars(i32=1)]),
                 maps=pb.Maps(by_name={'k': 1}), tree=pb.Node(value=1, child=pb.Node(value=2)))
    b = pb.Outer(scalars=pb.Scalars(i64=5, text='b'), repeated=pb.Repeated(i32=[3], msgs=[pb.Scalars(i32=2)]),
                 maps=pb.Maps(by_name={'k': 2, 'z': 3}), tree=pb.Node(child=pb.Node(label='x')))
    cases['merge_concatenated'] = ('Outer', a.SerializeToString() + b.SerializeToString(), 'Outer', False)
    flipped = pb.RepeatedFlipped()
    src = same_cases()['repeated_numbers']
    for field in ['i32', 'i64', 'u32', 'u64', 's32', 's64', 'f32', 'f64', 'sf32', 'sf64', 'fl', 'db', 'flag', 'color',
                  'i32_unpacked', 's64_unpacked', 'db_unpacked', 'color_unpacked', 'flag_unpacked']:
        getattr(flipped, field).extend(getattr(src, field))
    cases['packing_flipped'] = ('Repeated', flipped.SerializeToString(), 'Repeated', False)
    typical = canonical(typical_scalars())
    cases['unknown_kept'] = ('ScalarsKept', typical, 'ScalarsPart', False)
    cases['unknown_dropped'] = ('ScalarsDropped', typical, 'ScalarsPart', True)
    cases['wrong_wire_types'] = ('ScalarsKept', pb.WrongWire(i32='str', u32=5, text=7).SerializeToString(), 'ScalarsPart',
                                 False)
    # Every field on its own, last field first; then i32 again (the last value wins).
    single = []
    for field in pb.Scalars.DESCRIPTOR.fields:
        one = pb.Scalars()
        setattr(one, field.name, getattr(typical_scalars(), field.name))
        single.append(one.SerializeToString())
    cases['fields_out_of_order'] = ('Scalars', b''.join(reversed(single)) + pb.Scalars(i32=9).SerializeToString(),
                                    'Scalars', False)
    # Long forms the readers accept: 1 as 4 bytes, bool 2, an int32 from 64 bits (truncated), a
    # uint32 from a 10-byte varint, a sint32 from 64 bits, a length of 3 in 5 bytes.
    cases['lenient_varints'] = ('Scalars', h('08 81 80 80 00  68 02  08 85 80 80 80 10  18 ff ff ff ff ff ff ff ff ff 01'
                                             '  28 83 80 80 80 10  72 83 80 80 80 00 61 62 63'), 'Scalars', False)
    # Unknown groups (nested too), kept verbatim by one class and dropped by the other.
    group = h('08 01  2b 08 05 33 10 01 34 72 01 7a 2c  72 02 6f 6b')
    cases['group_kept'] = ('ScalarsKept', group, 'ScalarsPart', False)
    cases['group_dropped'] = ('ScalarsDropped', group, 'ScalarsPart', True)
    # Map entries without a key, without a value, with an unknown field, and a repeated key.
    cases['map_entries_partial'] = ('Maps', h('0a 02 10 05  1a 02 08 06  0a 07 0a 01 6b 18 07 10 01  0a 05 0a 01 6b 10 02'
                                              '  6a 03 0a 01 7a'), 'Maps', False)
    cases['empty_input'] = ('Outer', b'', 'Outer', False)
    return cases


def settle_maps(message):
    """Reads every map through its map interface. A parsed map of this runtime stays a list of
    its entries (repeated keys, unknown fields inside entries) until it is used as a map; used,
    it holds the last value of each key, as the wire format says, and is written that way."""
    for field, value in message.ListFields():
        if field.message_type is None:
            continue
        if field.message_type.GetOptions().map_entry:
            for key in list(value):
                item = value[key]
                if hasattr(item, 'ListFields'):
                    settle_maps(item)
        elif field.label == field.LABEL_REPEATED:
            for item in value:
                settle_maps(item)
        else:
            settle_maps(value)


def write(directory):
    lines = []
    for name, message in same_cases().items():
        with open(os.path.join(directory, name + '.py.bin'), 'wb') as f:
            f.write(canonical(message))
        lines.append('same %s %s' % (name, type(message).__name__))
    for name, (type_name, data, parse_as, drop) in decode_cases().items():
        with open(os.path.join(directory, name + '.py.bin'), 'wb') as f:
            f.write(data)
        parsed = getattr(pb, parse_as)()
        parsed.ParseFromString(data)
        settle_maps(parsed)
        if drop:
            parsed.DiscardUnknownFields()
        with open(os.path.join(directory, name + '.expect.bin'), 'wb') as f:
            f.write(canonical(parsed))
        lines.append('decode %s %s' % (name, type_name))
    with open(os.path.join(directory, 'cases.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return 0


def check(directory):
    failures = 0
    for name, expected in same_cases().items():
        path = os.path.join(directory, name + '.cs.bin')
        try:
            with open(path, 'rb') as f:
                data = f.read()
            decoded = type(expected)()
            decoded.ParseFromString(data)
        except (OSError, DecodeError) as e:
            print('%s: cannot decode the serializer\'s bytes: %s' % (name, e))
            failures += 1
            continue
        # NaN is not equal to itself: those cases compare their canonical forms, which hold the bits.
        if decoded != expected and canonical(decoded) != canonical(expected):
            print('%s: decoded %r, expected %r' % (name, decoded, expected))
            failures += 1
        elif decoded.ListFields() != expected.ListFields() and canonical(decoded) != canonical(expected):
            print('%s: the decoded message differs' % name)
            failures += 1
    return 1 if failures else 0


# The serializer's classes that stand for one message of peer.proto.
PROTO_NAMES = {'ScalarsKept': 'ScalarsPart', 'ScalarsDropped': 'ScalarsPart'}


def reject(directory):
    failures = 0
    with open(os.path.join(directory, 'malformed.txt')) as f:
        for line in f:
            if not line.strip():
                continue
            name, type_name, hex_text = line.split()
            message = getattr(pb, PROTO_NAMES.get(type_name, type_name))()
            try:
                with warnings.catch_warnings(record=True) as warned:
                    # Where the parser stops early (a tag with field number 0, an end-group
                    # tag outside a group) this runtime's binding warns "Not all data was
                    # converted" and keeps what it read, where the parser itself fails; the
                    # warning counts as the refusal.
                    warnings.simplefilter('always')
                    message.ParseFromString(bytes.fromhex(hex_text))
                if any(issubclass(w.category, RuntimeWarning) for w in warned):
                    continue
            except DecodeError:
                continue
            print('%s: the peer accepted it as %r' % (name, message))
            failures += 1
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == 'backend':
        print(api_implementation.Type())
        return 0
    if len(argv) != 3 or argv[1] not in ('write', 'check', 'reject'):
        print(__doc__)
        return 2
    return {'write': write, 'check': check, 'reject': reject}[argv[1]](argv[2])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
