/*
 * Maps an archive kind to the reader that opens it through one table, and gives display names and
 * the unsupported-kind message. OpenKindReader looks the kind up, hands the source's ownership to
 * the factory and returns null when no reader exists; HasKindReader answers the same lookup
 * without opening anything. Kinds absent from the table, such as atZip, atAce and atRar, have no
 * reader here.
 */
#include "archive/kind_dispatch.h"

#include "archive/arc/arc_reader.h"
#include "archive/arj/arj_reader.h"
#include "archive/cab/cab_reader.h"
#include "archive/lha/lha_reader.h"
#include "archive/msgz/msgz_reader.h"
#include "archive/streams/stream_reader.h"
#include "archive/tar/tar_reader.h"
#include "archive/uue/uue_reader.h"
#include "archive/zoo/zoo_reader.h"

namespace nq::archive {
namespace {

using Factory = std::unique_ptr<KindReader> (*)(std::unique_ptr<ByteSource>, KindHost);

// One table row: the kind and the factory that builds its reader.
struct KindFactory {
  TArcType Type;
  Factory Open;
};

// The cabinet and LHA readers find their archive after a stub themselves.
std::unique_ptr<KindReader> OpenCab(std::unique_ptr<ByteSource> source, KindHost host) {
  return OpenCabReader(std::move(source), std::move(host));
}
std::unique_ptr<KindReader> OpenLha(std::unique_ptr<ByteSource> source, KindHost host) {
  return OpenLhaReader(std::move(source), std::move(host));
}

// One line per kind that has a reader.
constexpr KindFactory kFactories[] = {
    {atTar, OpenTarReader},
    {atTarGZip, OpenCompressedTarReader},
    {atGZip, OpenStreamReader},
    {atCab, OpenCab},
    {atCabExe, OpenCab},
    {atLha, OpenLha},
    {atLhaExe, OpenLha},
    {atLzh, OpenLha},
    {atLzhExe, OpenLha},
    {atMsGZ, OpenMsGzReader},
    {atArj, OpenArjReader},
    {atArjExe, OpenArjReader},
    {atArc, OpenArcReader},
    {atArcExe, OpenArcReader},
    {atPak, OpenArcReader},
    {atPakExe, OpenArcReader},
    {atZoo, OpenZooReader},
    {atUUE, OpenUueReader},
};

Factory FactoryFor(TArcType type) {
  // Linear search; the first matching row wins, and kinds without a row give null.
  for (const KindFactory& f : kFactories)
    if (f.Type == type) return f.Open;
  return nullptr;
}

}  // namespace

std::unique_ptr<KindReader> OpenKindReader(TArcType type, std::unique_ptr<ByteSource> source,
                                           KindHost host) {
  const Factory open = FactoryFor(type);
  // A missing factory or a null source returns null without calling anything; the source is then
  // destroyed with the argument.
  if (!open || !source) return nullptr;
  return open(std::move(source), std::move(host));
}

bool HasKindReader(TArcType type) { return FactoryFor(type) != nullptr; }

std::string KindDisplayName(TArcType type) {
  switch (type) {
    case atAce: case atAceExe: return "ACE";
    case atArc: case atArcExe: return "ARC";
    case atArj: case atArjExe: return "ARJ";
    case atBh: case atBhExe: return "BH";
    case atCab: case atCabExe: return "CAB";
    case atGZip: return "gzip";
    case atHA: return "HA";
    case atLha: case atLhaExe: return "LHA";
    case atLzh: case atLzhExe: return "LZH";
    case atMsGZ: return "InstallShield Z";
    case atPak: case atPakExe: return "PAK";
    case atRar: case atRarExe: return "RAR";
    case atTar: return "TAR";
    case atTarGZip: return "compressed TAR";
    case atUUE: return "UUE";
    case atZoo: return "ZOO";
    // All four ZIP variants, spanned and split sets included, show as ZIP.
    case atZip: case atZipExe: case atZipDS: case atZipMV: return "ZIP";
    case atJar: case atJarExe: return "JAR";
    // Every other kind, atNA among them, shows as unknown.
    default: return "unknown";
  }
}

std::string UnsupportedKindMessage(TArcType type) {
  // E.g. atRar gives "RAR archives are not supported yet".
  return KindDisplayName(type) + " archives are not supported yet";
}

}  // namespace nq::archive
