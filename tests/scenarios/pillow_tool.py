"""Pictures made and read by Pillow, for comparing our decoders with another one. Runs under
Debian's own Python (/usr/bin/python3, which has python3-pil), whatever Python runs the tests:

    pillow_tool.py palette <folder> <width> <height>   palette sources and Pillow's bitmaps
    pillow_tool.py rgb <file>...                       each file as RGB bytes, hex, one a line
    pillow_tool.py crop <png> <left> <top> <w> <h>     a rectangle of a PNG as RGB bytes, hex
    pillow_tool.py jpeg <file> <width> <height> <kind> a JPEG: "gradient" or "centre"
    pillow_tool.py quarters <file> <orientation>       a 40 x 20 JPEG of four coloured
                                                       quarters, with that EXIF Orientation
"""

import sys

from PIL import Image, ImageDraw


def palette(folder, width, height):
    """A picture of 200 colours with runs (RLE's encoded mode) and single pixels (its literal
    mode): src.png for ImageMagick, and Pillow's own 8-bit and 1-bit bitmaps of it."""
    img = Image.new("P", (width, height))
    img.putpalette([(i * 53 + c * 91) % 256 for i in range(256) for c in range(3)])
    values = []
    for y in range(height):
        for x in range(width):
            if (x // 4 + y) % 3 == 0:
                values.append((x * 7 + y * 13) % 200)  # no two neighbours alike
            else:
                values.append((x // 4 * 11 + y) % 200)  # runs of four
    img.putdata(values)
    img.save(f"{folder}/src.png")
    img.save(f"{folder}/pil8.bmp")
    img.convert("1").save(f"{folder}/pil1.bmp")


def rgb(paths):
    for path in paths:
        print(Image.open(path).convert("RGB").tobytes().hex())


def crop(path, left, top, width, height):
    region = Image.open(path).convert("RGB").crop((left, top, left + width, top + height))
    print(region.tobytes().hex())


def jpeg(path, width, height, kind):
    if kind == "gradient":
        # Grey rising from left to right, 0 to 255 over the width.
        row = Image.linear_gradient("L").rotate(90).resize((width, 1))
        img = row.transpose(Image.Transpose.FLIP_LEFT_RIGHT).resize((width, height))
    else:
        # Dark grey with a light square over the middle fifth of each side.
        img = Image.new("L", (width, height), 50)
        ImageDraw.Draw(img).rectangle(
            (width * 2 // 5, height * 2 // 5, width * 3 // 5, height * 3 // 5), fill=200)
    img.save(path, quality=90)


QUARTERS = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))


def quarters(path, orientation):
    """Red, green above; blue, white below; stored 40 x 20 whatever the orientation says."""
    img = Image.new("RGB", (40, 20))
    draw = ImageDraw.Draw(img)
    for i, colour in enumerate(QUARTERS):
        left, top = 20 * (i % 2), 10 * (i // 2)
        draw.rectangle((left, top, left + 19, top + 9), fill=colour)
    exif = Image.Exif()
    exif[0x0112] = orientation
    img.save(path, quality=95, exif=exif.tobytes())


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "palette":
        palette(args[0], int(args[1]), int(args[2]))
    elif command == "rgb":
        rgb(args)
    elif command == "crop":
        crop(args[0], *map(int, args[1:5]))
    elif command == "jpeg":
        jpeg(args[0], int(args[1]), int(args[2]), args[3])
    elif command == "quarters":
        quarters(args[0], int(args[1]))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
