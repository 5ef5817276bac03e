#!/usr/bin/python3
"""VHD files for the image tests, written from the published format and read through libvhdi,
so that the program's own VHD code is checked against code it does not share.

  vhd_tool.py child PARENT CHILD [LOCATORS] [--stale-time]
      a differencing VHD with no blocks yet, its header naming PARENT; LOCATORS is a comma
      list of W2ru (relative), W2ku (absolute), MacX (file:// URL), none; --stale-time
      records a parent time stamp other than the parent's
  vhd_tool.py dynamic RAW VHD BLOCK      a dynamic VHD of RAW's bytes in blocks of BLOCK bytes,
      those of zeros left out
  vhd_tool.py read IMAGE OUT [PARENT...]   the disk inside IMAGE (its parents in order), raw
  vhd_tool.py check IMAGE                  what is wrong with IMAGE's layout, a line each
"""
import os
import struct
import sys
import uuid


def checksum(data, at):
    total = sum(data[:at]) + sum(data[at + 4:])
    return (~total) & 0xFFFFFFFF


def seal(data, at):
    data[at:at + 4] = struct.pack(">I", checksum(data, at))


def child(parent, path, locators="W2ru,W2ku", stale=False):
    with open(parent, "rb") as f:
        f.seek(-512, os.SEEK_END)
        pfooter = f.read(512)
    size = struct.unpack(">Q", pfooter[48:56])[0]
    block = 2 * 1024 * 1024
    entries = (size + block - 1) // block
    footer = bytearray(pfooter)
    footer[16:24] = struct.pack(">Q", 512)  # the dynamic header's place
    footer[60:64] = struct.pack(">I", 4)  # differencing
    footer[68:84] = uuid.uuid4().bytes
    seal(footer, 64)
    name = os.path.basename(parent)
    datas = []
    for code in [c for c in locators.split(",") if c and c != "none"]:
        if code == "W2ru":
            relative = os.path.relpath(parent, os.path.dirname(os.path.abspath(path)))
            datas.append((code, (".\\" + relative.replace("/", "\\")).encode("utf-16-le")))
        elif code == "W2ku":
            datas.append((code, os.path.abspath(parent).encode("utf-16-le")))
        elif code == "MacX":
            datas.append((code, ("file://" + os.path.abspath(parent).replace(" ", "%20")).encode()))
        else:
            raise SystemExit("unknown locator " + code)
    table_at = 512 + 1024
    table_bytes = (entries * 4 + 511) // 512 * 512
    place = table_at + table_bytes
    header = bytearray(1024)
    header[0:8] = b"cxsparse"
    header[8:16] = b"\xff" * 8
    header[16:24] = struct.pack(">Q", table_at)
    header[24:28] = struct.pack(">I", 0x00010000)
    header[28:32] = struct.pack(">I", entries)
    header[32:36] = struct.pack(">I", block)
    header[40:56] = pfooter[68:84]  # the parent's unique id
    stamp = struct.unpack(">I", pfooter[24:28])[0]
    header[56:60] = struct.pack(">I", stamp + 1 if stale else stamp)
    header[64:64 + 2 * len(name)] = name.encode("utf-16-be")
    body = bytearray()
    for i, (code, data) in enumerate(datas):
        space = (len(data) + 511) // 512 * 512
        at = 576 + 24 * i
        header[at:at + 24] = struct.pack(">4sIIIQ", code.encode(), space, len(data), 0,
                                         place + len(body))
        body += data + b"\0" * (space - len(data))
    seal(header, 36)
    with open(path, "wb") as f:
        f.write(footer + header + b"\xff" * (entries * 4) + b"\0" * (table_bytes - entries * 4))
        f.write(body + footer)


def dynamic(raw, path, block):
    data = open(raw, "rb").read()
    size = len(data)
    entries = (size + block - 1) // block
    footer = bytearray(512)
    footer[0:8] = b"conectix"
    footer[8:12] = struct.pack(">I", 2)
    footer[12:16] = struct.pack(">I", 0x00010000)
    footer[16:24] = struct.pack(">Q", 512)
    footer[28:32] = b"qem2"  # qemu-img then takes the size, not the geometry
    footer[40:56] = struct.pack(">QQ", size, size)
    footer[60:64] = struct.pack(">I", 3)
    footer[68:84] = uuid.uuid4().bytes
    seal(footer, 64)
    table_at = 512 + 1024
    table_bytes = (entries * 4 + 511) // 512 * 512
    header = bytearray(1024)
    header[0:8] = b"cxsparse"
    header[8:16] = b"\xff" * 8
    header[16:24] = struct.pack(">Q", table_at)
    header[24:28] = struct.pack(">I", 0x00010000)
    header[28:32] = struct.pack(">I", entries)
    header[32:36] = struct.pack(">I", block)
    seal(header, 36)
    bitmap = (block // 512 + 7) // 8
    bitmap_bytes = (bitmap + 511) // 512 * 512
    table = bytearray(b"\xff" * table_bytes)
    blocks = bytearray()
    place = table_at + table_bytes
    for i in range(entries):
        chunk = data[i * block:(i + 1) * block].ljust(block, b"\0")
        if chunk.count(0) == block:
            continue
        table[4 * i:4 * i + 4] = struct.pack(">I", (place + len(blocks)) // 512)
        blocks += b"\xff" * bitmap + b"\0" * (bitmap_bytes - bitmap) + chunk
    with open(path, "wb") as f:
        f.write(footer + header + table + blocks + footer)


def read(image, out, parents):
    import pyvhdi
    files = []
    for path in [image] + parents:
        f = pyvhdi.file()
        f.open(path)
        files.append(f)
    for below, above in zip(files[1:], files):
        above.set_parent(below)
    top = files[0]
    with open(out, "wb") as o:
        left = top.get_media_size()
        while left:
            chunk = top.read_buffer(min(left, 1 << 20))
            if not chunk:
                raise SystemExit("libvhdi read short")
            o.write(chunk)
            left -= len(chunk)


def check(image):
    problems = []
    data = open(image, "rb").read()
    footer = bytearray(data[-512:])
    if footer[:8] != b"conectix" or struct.unpack(">I", footer[64:68])[0] != checksum(footer, 64):
        print("no sound footer at the end")
        return 1
    if data[:512] != data[-512:]:
        problems.append("the footer's copy at the start differs")
    at = struct.unpack(">Q", footer[16:24])[0]
    header = bytearray(data[at:at + 1024])
    if header[:8] != b"cxsparse" or struct.unpack(">I", header[36:40])[0] != checksum(header, 36):
        print("no sound dynamic header")
        return 1
    table = struct.unpack(">Q", header[16:24])[0]
    entries, block = struct.unpack(">II", header[28:36])
    bitmap = (block // 512 // 8 + 511) // 512 * 512
    for i in range(entries):
        sector = struct.unpack(">I", data[table + 4 * i:table + 4 * i + 4])[0]
        if sector != 0xFFFFFFFF and sector * 512 + bitmap + block > len(data) - 512:
            problems.append("block %d lies past the end" % i)
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "child":
        stale = "--stale-time" in args
        args = [a for a in args if a != "--stale-time"]
        child(*args, stale=stale)
    elif command == "dynamic":
        dynamic(args[0], args[1], int(args[2]))
    elif command == "read":
        read(args[0], args[1], args[2:])
    elif command == "check":
        sys.exit(check(args[0]))
    else:
        raise SystemExit(__doc__)
