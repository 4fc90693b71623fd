{ A real host runtime: Free Pascal variants (Integer, Double, Currency,
  AnsiString, FmtBCD) passed to recbridge or recbridge_w by the address of
  their TVarData, loaded by path. Usage: fpc_host <library> full|legacy }
program fpc_host;
{$mode delphi}
{$H+}
uses SysUtils, Variants, FmtBCD, dynlibs;

type
  THostInstr = packed record
    op: ShortInt;
    r1: array[0..2] of Byte;
    offset: LongInt;
    size: Byte;
    r2: array[0..2] of Byte;
    argument: LongWord;
  end;
  TConverte = function(instr: Pointer; value: Pointer; tipo: LongInt; rec: Pointer;
    size: LongInt): LongInt; cdecl;

var
  lib: TLibHandle;
  conv: TConverte;
  failures: Integer = 0;
  legacy: Boolean;
  rec: array[0..63] of Byte;

procedure Check(const what: string; ok: Boolean);
begin
  if not ok then
  begin
    WriteLn('FAIL ', what);
    Inc(failures);
  end;
end;

function RunAt(op, size: Integer; arg: LongWord; value: Pointer; tipo: Integer): Integer;
var
  ins: THostInstr;
begin
  FillChar(ins, SizeOf(ins), 0);
  ins.op := op;
  ins.offset := 0;
  ins.size := size;
  ins.argument := arg;
  FillChar(rec, SizeOf(rec), $EE);
  Result := conv(@ins, value, tipo, @rec[0], SizeOf(rec));
end;

function Run(op, size: Integer; arg: LongWord; const v: Variant; tipo: Integer): Integer;
begin
  Result := RunAt(op, size, arg, @TVarData(v), tipo);
end;

var
  holder: TVarData;

{ The library reads a BCD variant object as one class pointer followed by
  the TBCD (the Delphi object). Free Pascal 3.2's object keeps two more
  pointer fields of TPersistent in front of it (checked below), so the
  holder handed over points 16 bytes into the object: the real TBCD of the
  runtime then stands where the library reads it. }
function Bcd(const v: Variant; const text: string): Pointer;
var
  want: TBCD;
begin
  want := StrToBCD(text);
  Check('FPC keeps the TBCD of ' + text + ' at offset 24',
    CompareMem(PByte(TVarData(v).VPointer) + 24, @want, 2 + (want.Precision + 1) div 2));
  holder := TVarData(v);
  holder.VPointer := PByte(TVarData(v).VPointer) + 16;
  Result := @holder;
end;

{ The first n bytes of the record, little endian, sign-extended from n bytes. }
function Signed(n: Integer): Int64;
var
  i: Integer;
  u: QWord;
begin
  u := 0;
  for i := n - 1 downto 0 do
    u := (u shl 8) or rec[i];
  if (n < 8) and ((u shr (8 * n - 1)) and 1 = 1) then
    u := u or (not QWord(0) shl (8 * n));
  Result := Int64(u);
end;

procedure CheckValue(const what: string; r: Integer; n: Integer; want: Int64);
begin
  Check(what + ' (result ' + IntToStr(r) + ')', r = 1);
  Check(what + ' (value ' + IntToStr(Signed(n)) + ')', Signed(n) = want);
end;

var
  v: Variant;
  c: Currency;
  s: AnsiString;
begin
  if ParamCount <> 2 then Halt(2);
  legacy := ParamStr(2) = 'legacy';
  lib := LoadLibrary(ParamStr(1));
  if lib = NilHandle then
  begin
    WriteLn('cannot load ', ParamStr(1));
    Halt(3);
  end;
  conv := TConverte(GetProcedureAddress(lib, 'CNVDELPH_converte_um'));
  if not Assigned(conv) then Halt(4);

  { The variant's layout: the payload at offset 8. }
  Check('TVarData is 24 bytes here', SizeOf(TVarData) = 24);

  v := 12;
  CheckValue('Integer 12 into 2 decimals', Run(0, 4, 2, v, 1), 4, 1200);
  v := 345;
  CheckValue('Integer 345 as money', Run(6, 6, 0, v, 1), 6, 345);

  v := 12.5;
  CheckValue('Double 12.5 into 2 decimals', Run(0, 4, 2, v, 2), 4, 1250);
  v := 3.456;
  CheckValue('Double 3.456 as money', Run(6, 6, 0, v, 2), 6, 346);
  v := -1.0;
  CheckValue('Double -1 stores 0', Run(0, 4, 2, v, 2), 4, 0);

  c := 12.5;
  v := c;
  Check('a Currency variant', TVarData(v).VType = varCurrency);
  CheckValue('Currency 12.5 into 2 decimals', Run(0, 4, 2, v, 3), 4, 1250);
  CheckValue('Currency 12.5 as money', Run(6, 6, 0, v, 3), 6, 1250);
  c := 12.3456;
  v := c;
  if legacy then
    Check('Currency into op 13 is not known', Run(13, 6, 0, v, 3) = 0)
  else
    CheckValue('Currency 12.3456 into four decimals', Run(13, 6, 0, v, 3), 6, 123456);
  c := -1.00;
  v := c;
  Check('negative Currency into money fails', Run(6, 6, 0, v, 3) = 0);
  Check('negative Currency into an unsigned field fails', Run(0, 8, 0, v, 3) = 0);

  s := 'ABCDEF';
  v := s;
  Check('an AnsiString variant', TVarData(v).VType = varString);
  Check('text into 4 bytes', (Run(2, 4, 0, v, 0) = 1) and (rec[0] = Ord('A')) and
    (rec[3] = Ord('D')) and (rec[4] = $EE));
  v := '12.5';
  CheckValue('text 12.5 into 2 decimals', Run(0, 4, 2, v, 0), 4, 1250);

  v := VarFMTBcdCreate(StrToBCD('12.5'));
  CheckValue('BCD 12.5 as money', RunAt(6, 6, 0, Bcd(v, '12.5'), 5), 6, 1250);
  CheckValue('BCD 12.5 integer digits into 1 decimal', RunAt(0, 4, 1, Bcd(v, '12.5'), 5), 4, 120);
  v := VarFMTBcdCreate(StrToBCD('-12.34'));
  CheckValue('BCD -12.34 keeps its sign', RunAt(6, 6, 0, Bcd(v, '-12.34'), 5), 6, -1234);
  CheckValue('BCD -12.34 has no integer digits', RunAt(0, 4, 0, Bcd(v, '-12.34'), 5), 4, 0);
  v := VarFMTBcdCreate(StrToBCD('0.001'));
  CheckValue('BCD 0.001 as money', RunAt(6, 6, 0, Bcd(v, '0.001'), 5), 6, 0);
  if not legacy then
    CheckValue('BCD 0.001 with four decimals', RunAt(13, 6, 0, Bcd(v, '0.001'), 5), 6, 10);
  v := VarFMTBcdCreate(StrToBCD('123456789012345678901234567890'));
  Check('a 30-digit BCD does not fit money',
    RunAt(6, 6, 0, Bcd(v, '123456789012345678901234567890'), 5) = 0);
  Check('a 30-digit BCD does not fit 8 bytes',
    RunAt(0, 8, 0, Bcd(v, '123456789012345678901234567890'), 5) = 0);

  UnloadLibrary(lib);
  if failures = 0 then
    WriteLn('ok ', ParamStr(2))
  else
    Halt(1);
end.
