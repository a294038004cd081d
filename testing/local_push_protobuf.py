"""The connection transport's protobuf encodings, written by hand for the local
push service (standard library only): just the few fields of the few messages
it sends (StreamBody, ConnectDownstreamResponse) and reads (AckRequest).
"""


def _varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _field(number, payload):
    """A length-delimited field."""
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return _varint(number << 3 | 2) + _varint(len(payload)) + payload


def encode_downstream_message(message_id, topic, data=None):
    """A ConnectDownstreamResponse holding a Message with `message_id`,
    `topic` and the string map `data`."""
    message = b""
    if message_id:
        message += _field(1, message_id)
    for key, value in (data or {}).items():
        message += _field(4, _field(1, key) + _field(2, value))
    if topic:
        message += _field(6, topic)
    return _field(1, message)


def encode_stream_body(messages=(), noop=()):
    """A StreamBody with the `messages` entries (bytes) and `noop` entries."""
    return (b"".join(_field(1, m) for m in messages) +
            b"".join(_field(15, n) for n in noop))


def decode_ack_request(body):
    """The message id of an AckRequest encoding that sets only ack.message_id
    (the empty id when it sets nothing inside ack), or None for anything
    else."""
    def length_delimited(data, number):
        # Exactly one field, `number`, wire type 2, covering all of `data`.
        if not data:
            return None
        tag, position = _read_varint(data, 0)
        if tag != (number << 3 | 2):
            return None
        length, position = _read_varint(data, position)
        if length is None or position + length != len(data):
            return None
        return data[position:]

    ack = length_delimited(body, 1)
    if ack is None:
        return None
    if ack == b"":
        return ""
    message_id = length_delimited(ack, 1)
    if message_id is None:
        return None
    try:
        return message_id.decode("utf-8")
    except UnicodeDecodeError:
        return None


def _read_varint(data, position):
    """(value, next position), or (None, position) when malformed."""
    value = shift = 0
    start = position
    while position < len(data) and position - start < 10:
        byte = data[position]
        position += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, position
    return None, start
