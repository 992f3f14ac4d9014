"""psd-tools' composition of each file's layers, flattened over white.

Arguments: pairs of INPUT.psd OUTPUT.raw. Each output holds the document's
colour planes one after another, at the file's depth, most significant byte
first, as a PSD file's raw image data holds them; a file psd-tools cannot
compose gets an empty output.
"""
import sys

import numpy as np
from psd_tools import PSDImage
from psd_tools.composite import composite

WHITE = {9: (1.0, 128 / 255.0, 128 / 255.0)}  # Lab: a and b at their zero

for source, target in zip(sys.argv[1::2], sys.argv[2::2]):
    try:
        psd = PSDImage.open(source)
        color, _, alpha = composite(psd, force=True)
        planes = color.shape[2]
        white = WHITE.get(int(psd.color_mode), (1.0,) * planes)
        if int(psd.color_mode) == 9 and psd.depth == 16:
            white = (1.0, 32768 / 65535.0, 32768 / 65535.0)
        flat = color * alpha + np.array(white[:planes], dtype=np.float64) * (1.0 - alpha)
        top = 255 if psd.depth == 8 else 65535
        samples = np.clip(np.rint(flat * top), 0, top).astype('>u1' if psd.depth == 8 else '>u2')
        data = np.ascontiguousarray(samples.transpose(2, 0, 1)).tobytes()
    except Exception as error:  # pylint: disable=broad-except
        sys.stderr.write('%s: %s\n' % (source, error))
        data = b''
    with open(target, 'wb') as out:
        out.write(data)
