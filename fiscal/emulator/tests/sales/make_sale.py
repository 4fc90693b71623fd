#!/usr/bin/python3
"""make_sale.py W [FOLDER]: writes provision.cmds and day.cmds (emuhost's
scripts) into FOLDER (the working folder when none), with every print line
laid out for a printer of W columns. At 56 columns they are
examples/emuhost/provision.cmds and day.cmds."""
import os
import sys

PROVISION = """# Provisions a new emulated printer in the working folder: intervention,
# formatting, the serial number and the owner lines of VR4M_IDENT.TXT, ICMS
# rates of 18.00% and 7.00%, an ISS rate of 5.00%, two payment forms, and
# the end of intervention.
special 21
'D' = 0
'E' "0000123A" = 0
'F' = 0
'Z' "001800" = 0
'Z' "010700" = 0
'Z' "100500" = 0
'W' "P01DINHEIRO" = 0
'W' "P02CARTAO CREDITO" = 0
special 22
'K' = 0
'S' = 0 -> "\\x00\\x00\\x01\\x00"
"""


def layout(width):
    def line(left, right):
        text = ("    " + left)[: width - len(right)]
        return text + " " * (width - len(text) - len(right)) + right

    def item(text, tax, amount, mark="#"):
        code = tax[0]
        right = (tax + "  " if code in "TS" else "") + amount + " " + code + mark
        return line(text, right)

    def amount_line(left, amount):
        left = left[: width - len(amount) - 3]
        return left + " " * (width - len(left) - len(amount) - 3) + amount + "   "

    def esc(s):
        return s.replace("\\", "\\\\").replace('"', '\\"')

    out = [
        "# One fiscal day on the emulated printer: the opening, a coupon with four",
        "# items, discounts, card and cash with change, the X reading and the Z",
        "# reduction. Print lines are laid out for %d columns. Run again in the same" % width,
        "# folder, it is one more day.",
        "'1' = 0",
        "'8' = 0",
    ]
    out.append("';' \"%s\" = 0" % esc(item("ARROZ TIPO 1 5KG", "T18.00%", "10,00")))
    out.append("';' \"%s\" = 0" % esc(item("FEIJAO CARIOCA 1KG", "T07.00%", "5,00")))
    out.append("'g' \"00CAFE TORRADO E MOIDO 500G\" = 0")
    out.append("';' \"%s\" = 0" % esc(item("", "F", "2,50", " ")))
    out.append("';' \"%s\" = 0" % esc(item("LEITE UHT INTEGRAL 1L", "I", "1,20")))
    out.append("'<' \"%s\" = 0" % esc(line("DESCONTO NO ITEM", "0,70 I ")))
    out.append("'^' \"%s\" = 0" % esc(amount_line("DESCONTO NO SUBTOTAL", "1,00")))
    out.append("'O' \"!\" = 0")
    out.append("'i' \"%s\" = 0" % esc(amount_line("02 CARTAO CREDITO", "10,00")))
    out.append("'i' \"%s\" = 0" % esc(amount_line("01 DINHEIRO", "10,00")))
    out += ["'j' = 0", "'o' \"00OBRIGADO PELA PREFERENCIA\" = 0", "'9' = 0", "'3' = 0", "'4' = 0"]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (2, 3) or not sys.argv[1].isdigit():
        sys.exit("usage: make_sale.py WIDTH [FOLDER]")
    width = int(sys.argv[1])
    if not 40 <= width <= 58:
        sys.exit("make_sale.py: the width must be 40 to 58")
    folder = sys.argv[2] if len(sys.argv) == 3 else "."
    with open(os.path.join(folder, "provision.cmds"), "w", encoding="latin-1", newline="\n") as f:
        f.write(PROVISION)
    with open(os.path.join(folder, "day.cmds"), "w", encoding="latin-1", newline="\n") as f:
        f.write(layout(width))


main()
