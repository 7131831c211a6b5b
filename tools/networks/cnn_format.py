"""Reader (and writer) of the engine's model files (".cnn").

A model is a list of Layer records; the file is little-endian: an optional
header ("NNin", version, ...), the layer count, for version >= 5 the list of
output layers and the tag "LAYS", then one record per layer: ten input slots,
the type tag and the type's payload. The reader accepts versions 0 to 5; the
writer writes version 5, the same layout tools/model_writer produces, so the
two can be compared byte for byte.
"""
import io
import struct
from dataclasses import dataclass, field

import numpy as np

NO_INPUT = -1

# Payload kinds of the types that carry only float parameters.
FLOAT_PARAM_COUNTS = {
    "Bila": 2, "Mix2": 6, "Satu": 1, "SBlu": 2, "IIRB": 2, "IIRH": 2, "IIRV": 2, "ideM": 2,
}
NO_PAYLOAD = {
    "add ", "subt", "mult", "conc", "inve", "ups2", "upsb", "gavg", "gmax",
    "elu ", "relu", "lre1", "lre3", "mre1", "AX+B", "none",
}
ACTIVATIONS = {"line", "relu", "elu ", "lre1", "lre3", "sigm"}


@dataclass
class Layer:
    type: str
    inputs: list = field(default_factory=lambda: [NO_INPUT] * 10)
    activation: str = "line"
    input_channels: int = 0
    output_channels: int = 0
    filter_width: int = 1
    filter_height: int = 1
    strides: int = 1
    dilation: int = 1
    pool_size: int = 0
    group_num: int = 0
    start_channel: int = 0
    weights: np.ndarray = None            # float32, file order
    pointwise_weights: np.ndarray = None  # "sepa" only
    biases: np.ndarray = None
    params: list = field(default_factory=list)

    def input(self, slot=0):
        return self.inputs[slot]


@dataclass
class Model:
    layers: list
    version: int = 5
    timestamp: int = 0
    reserved_value: int = 1
    output_layers: list = field(default_factory=list)


# ---------------------------------------------------------------- reading

class _Reader:
    def __init__(self, data):
        self.stream = io.BytesIO(data)

    def int32(self):
        raw = self.stream.read(4)
        if len(raw) != 4:
            raise ValueError("model truncated")
        return struct.unpack("<i", raw)[0]

    def tag(self):
        raw = self.stream.read(4)
        if len(raw) != 4:
            raise ValueError("model truncated")
        return raw.decode("latin-1")

    def floats(self, count):
        if count < 0:
            raise ValueError("negative array length")
        raw = self.stream.read(4 * count)
        if len(raw) != 4 * count:
            raise ValueError("model truncated")
        return np.frombuffer(raw, "<f4").astype(np.float32)

    def at_end(self):
        return self.stream.tell() == len(self.stream.getbuffer())


def _read_convolution_head(r, layer, version):
    r.int32()
    layer.strides = r.int32()  # a pair: the second value wins
    if version >= 2:
        r.int32()
        layer.dilation = r.int32()
    layer.activation = r.tag()
    layer.output_channels = r.int32()
    layer.filter_width = r.int32()
    layer.filter_height = r.int32()
    layer.input_channels = r.int32()


def _read_layer(r, version):
    inputs = [r.int32() for _ in range(10)]
    layer = Layer(type=r.tag(), inputs=inputs)
    t = layer.type
    if t == "inpu":
        layer.output_channels = r.int32() if version >= 4 else 3
        layer.input_channels = layer.output_channels
    elif t == "zero":
        layer.output_channels = r.int32()
        layer.input_channels = layer.output_channels
    elif t == "grpn":
        layer.group_num = r.int32()
        layer.weights = r.floats(r.int32())
        layer.biases = r.floats(r.int32())
        layer.input_channels = len(layer.weights)
        layer.output_channels = len(layer.biases)
    elif t == "dens":
        layer.activation = r.tag()
        layer.input_channels = r.int32()
        layer.output_channels = r.int32()
        layer.weights = r.floats(layer.input_channels * layer.output_channels)
        layer.biases = r.floats(r.int32())
    elif t in ("co2d", "depw", "sepa"):
        _read_convolution_head(r, layer, version)
        taps = layer.filter_width * layer.filter_height * layer.input_channels
        if t == "co2d":
            layer.weights = r.floats(taps * layer.output_channels)
        elif t == "depw":
            layer.weights = r.floats(taps)
            layer.output_channels = layer.input_channels
        else:
            layer.weights = r.floats(taps)
            layer.output_channels = r.int32()
            r.int32()
            r.int32()
            layer.input_channels = r.int32()
            layer.pointwise_weights = r.floats(layer.input_channels * layer.output_channels)
        layer.biases = r.floats(r.int32())
    elif t in ("maxp", "avg2"):
        r.int32()
        layer.strides = r.int32()
        r.int32()
        layer.pool_size = r.int32()
    elif t in FLOAT_PARAM_COUNTS:
        layer.params = [float(v) for v in r.floats(FLOAT_PARAM_COUNTS[t])]
    elif t == "spli":
        layer.start_channel = r.int32()
        layer.output_channels = r.int32() - layer.start_channel
    elif t not in NO_PAYLOAD:
        raise ValueError(f"unknown layer type {t!r}")
    if layer.activation not in ACTIVATIONS:
        raise ValueError(f"unknown activation {layer.activation!r}")
    return layer


def read_model(data):
    """Bytes of a model file -> Model. Raises ValueError on a malformed file."""
    r = _Reader(bytes(data))
    first = r.int32()
    model = Model(layers=[], version=0)
    if first == struct.unpack("<i", b"NNin")[0]:
        model.version = r.int32()
        model.timestamp = 19000
        if model.version >= 3:
            model.timestamp = r.int32()
            reserved = r.int32()
            if model.version >= 4:
                model.reserved_value = reserved
            for _ in range(3):
                r.int32()
        count = r.int32()
    else:
        count = first
    if count == 0:
        raise ValueError("no layers in model")
    if model.version >= 5:
        model.output_layers = [r.int32() for _ in range(r.int32())]
        if r.tag() != "LAYS":
            raise ValueError("file corrupt: no LAYS tag")
    for index in range(max(count, 0)):
        layer = _read_layer(r, model.version)
        for slot in layer.inputs:
            if slot < -1 or slot > index:
                raise ValueError(f"layer {index}: bad input slot {slot}")
        model.layers.append(layer)
    if not r.at_end():
        raise ValueError("trailing bytes after the last layer")
    return model


def load_model(path):
    with open(path, "rb") as f:
        return read_model(f.read())


# ---------------------------------------------------------------- writing

def _i32(v):
    return struct.pack("<i", int(v))


def _tag(t):
    assert len(t) == 4
    return t.encode("latin-1")


def _floats(values):
    values = np.asarray(values if values is not None else [], dtype="<f4").ravel()
    return values.tobytes()


def _write_layer(layer):
    out = [b"".join(_i32(v) for v in layer.inputs), _tag(layer.type)]
    t = layer.type
    if t in ("inpu", "zero"):
        out.append(_i32(layer.output_channels))
    elif t == "grpn":
        out += [_i32(layer.group_num), _i32(len(layer.weights)), _floats(layer.weights),
                _i32(len(layer.biases)), _floats(layer.biases)]
    elif t == "dens":
        out += [_tag(layer.activation), _i32(layer.input_channels), _i32(layer.output_channels),
                _floats(layer.weights), _i32(len(layer.biases)), _floats(layer.biases)]
    elif t in ("co2d", "depw", "sepa"):
        out += [_i32(layer.strides), _i32(layer.strides), _i32(layer.dilation), _i32(layer.dilation),
                _tag(layer.activation), _i32(layer.output_channels), _i32(layer.filter_width),
                _i32(layer.filter_height), _i32(layer.input_channels), _floats(layer.weights)]
        if t == "sepa":
            out += [_i32(layer.output_channels), _i32(layer.input_channels), _i32(layer.input_channels),
                    _i32(layer.input_channels), _floats(layer.pointwise_weights)]
        out += [_i32(len(layer.biases)), _floats(layer.biases)]
    elif t in ("maxp", "avg2"):
        out += [_i32(layer.strides), _i32(layer.strides), _i32(layer.pool_size), _i32(layer.pool_size)]
    elif t in FLOAT_PARAM_COUNTS:
        assert len(layer.params) == FLOAT_PARAM_COUNTS[t]
        out.append(_floats(layer.params))
    elif t == "spli":
        out += [_i32(layer.start_channel), _i32(layer.start_channel + layer.output_channels)]
    return b"".join(out)


def write_model(model):
    """Model -> bytes of a version 5 file."""
    head = [_tag("NNin"), _i32(5), _i32(model.timestamp), _i32(model.reserved_value),
            _i32(0), _i32(0), _i32(0), _i32(len(model.layers)), _i32(len(model.output_layers))]
    head += [_i32(v) for v in model.output_layers]
    head.append(_tag("LAYS"))
    return b"".join(head) + b"".join(_write_layer(layer) for layer in model.layers)
