"""The baseline of the protocol-buffers decode benchmark (bench/managed/ProtobufBench.cpp).

  protobuf_decode_peer.py FILE SECONDS

parses FILE (a vestra.bench.Batch) with protoc's Python classes (records_pb2, found through
PYTHONPATH) on the system's protocol-buffers runtime for at least SECONDS, and prints

  backend cpp|upb|python    the runtime's implementation
  records N                 the batch's records
  canonical same|differs    whether the parsed batch encodes to FILE's bytes again
  seconds S                 mean seconds per parse
  encode_seconds S          mean seconds per encoding of the parsed batch
"""
import sys
import time

from google.protobuf.internal import api_implementation

import records_pb2


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1], 'rb') as f:
        data = f.read()
    seconds = float(argv[2])
    batch = records_pb2.Batch()
    batch.ParseFromString(data)
    print('backend', api_implementation.Type())
    print('records', len(batch.records))
    print('canonical', 'same' if batch.SerializeToString(deterministic=True) == data else 'differs')
    for _ in range(3):
        records_pb2.Batch().ParseFromString(data)
    runs = 0
    start = time.perf_counter()
    while True:
        message = records_pb2.Batch()
        message.ParseFromString(data)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    print('seconds', elapsed / runs)
    for _ in range(3):
        batch.SerializeToString()
    runs = 0
    start = time.perf_counter()
    while True:
        batch.SerializeToString()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    print('encode_seconds', elapsed / runs)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
