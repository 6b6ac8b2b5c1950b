import { expect, it } from "vitest";
import { makeApi } from "../src/api";

it("sends each command its exact argument keys, views at depth 2 and top 48", async () => {
  const sent: Array<[string, Record<string, unknown>]> = [];
  const api = makeApi(async (command, args) => {
    sent.push([command, args]);
    return null;
  });
  await Promise.all([
    api.homeDir(),
    api.ruleCount(),
    api.platform(),
    api.fdaStatus(),
    api.diskStats("/p"),
    api.startScan("/p"),
    api.cancelScan(),
    api.subtree("/p"),
    api.explain("/p"),
    api.clean("/p"),
    api.cleanToTrash("/p"),
    api.cancelClean(),
    api.reclaimable(),
    api.reveal("/p"),
    api.openFullDiskAccess(),
  ]);
  expect(sent).toEqual([
    ["home_dir", {}],
    ["rule_count", {}],
    ["platform", {}],
    ["fda_status", {}],
    ["disk_stats", { path: "/p" }],
    ["start_scan", { path: "/p" }],
    ["cancel_scan", {}],
    ["subtree", { path: "/p", depth: 2, top: 48 }],
    ["explain", { path: "/p" }],
    ["clean_path", { path: "/p" }],
    ["clean_path", { path: "/p", to_trash: true }],
    ["cancel_clean", {}],
    ["reclaimable", {}],
    ["reveal", { path: "/p" }],
    ["open_full_disk_access", {}],
  ]);
});
