// The queue of indexing jobs: one job per path, first in first out, one running at a time. Every
// decision reads the cells; the statuses the file rows draw are store state.

import { invokeCommand } from "../native/bridge";
import { indexFile } from "./indexFile";
import type { AttachedFile, FileCaches, FileIndexStatus, IndexingJob } from "./types";

export interface IndexingCells extends FileCaches {
  indexingQueue: { current: IndexingJob[] };
  activeJob: { current: IndexingJob | null };
  jobsByPath: { current: Map<string, IndexingJob> };
  embeddingModelInstall: { current: Promise<unknown> | null };
}

export type IndexingQueue = ReturnType<typeof createIndexingQueue>;

const QUEUED: FileIndexStatus = { status: "indexing", chunkCount: 0, indexingStage: "Queued for indexing…" };

export function createIndexingQueue(cells: IndexingCells) {
  const { indexingQueue, activeJob, jobsByPath } = cells;
  /**
   * Removed running jobs, by path, until their pipeline has ended and their cancel is cleared. The
   * queue does not wait for them (a back-end call may never answer), only a new job of the same path
   * does, since the cancel would stop it too.
   */
  const draining = new Map<string, IndexingJob>();

  const isJobCurrent = (path: string, job: IndexingJob) =>
    jobsByPath.current.get(path) === job && !job.cancelRequested && job.fileIds.size > 0;

  /** Writes the status of every file of a current job; a job that is no longer current writes nothing. */
  const setStatus = (path: string, job: IndexingJob, status: FileIndexStatus) => {
    if (isJobCurrent(path, job)) cells.setFileStatus(job.fileIds, status);
  };

  const unregister = (job: IndexingJob) => {
    if (jobsByPath.current.get(job.file.path) === job) jobsByPath.current.delete(job.file.path);
  };

  const dropJob = (job: IndexingJob) => {
    indexingQueue.current = indexingQueue.current.filter((queued) => queued !== job);
    unregister(job);
  };

  const joinJob = (job: IndexingJob, file: AttachedFile, word: "active" | "queued") => {
    const shared = [...job.fileIds].map((id) => cells.fileStatus(id)).find((status) => status !== undefined);
    job.fileIds.add(file.id);
    cells.setFileStatus([file.id], shared ?? QUEUED);
    console.debug(`[Tolvane cache] indexing already ${word} for "${file.name}" — joined duplicate`);
  };

  const findQueuedJob = (path: string) =>
    indexingQueue.current.find((job) => job.file.path === path && !job.cancelRequested);

  const startNextJob = () => {
    if (activeJob.current) return;
    const waiting = indexingQueue.current;
    for (let i = 0; i < waiting.length; ) {
      const job = waiting[i];
      if (job.fileIds.size === 0 || job.cancelRequested) {
        waiting.splice(i, 1);
        unregister(job);
        continue;
      }
      if (draining.has(job.file.path)) {
        i += 1;
        continue;
      }
      waiting.splice(i, 1);
      activeJob.current = job;
      jobsByPath.current.set(job.file.path, job);
      void indexFile(queue, job.file, job);
      return;
    }
  };

  const enqueueIndexing = (file: AttachedFile) => {
    const active = activeJob.current;
    if (active && active.file.path === file.path && !active.cancelRequested) {
      joinJob(active, file, "active");
      return;
    }
    const queued = findQueuedJob(file.path);
    if (queued) {
      joinJob(queued, file, "queued");
      return;
    }
    const job: IndexingJob = { file, fileIds: new Set([file.id]), cancelRequested: false };
    indexingQueue.current.push(job);
    jobsByPath.current.set(file.path, job);
    setStatus(file.path, job, QUEUED);
    console.debug(`[Tolvane cache] queued indexing for "${file.name}"`);
    startNextJob();
  };

  /**
   * The end of a job's pipeline, whatever its outcome: the running job's frees the queue; a removed
   * one's (however late) clears its cancel, then lets a new job of its path start.
   */
  const endJob = async (job: IndexingJob) => {
    const { path, name } = job.file;
    if (draining.get(path) === job) {
      await job.cancelSignal;
      try {
        await invokeCommand("clear_indexing_cancel", { path });
      } catch (error) {
        console.debug(`[Tolvane cache] failed to clear indexing cancel for "${name}":`, error);
      }
      draining.delete(path);
      startNextJob();
      return;
    }
    if (activeJob.current !== job) return;
    unregister(job);
    activeJob.current = null;
    startNextJob();
  };

  /** Withdraws an attached file from its job; the last file of the running job cancels it. */
  const withdrawFile = (file: AttachedFile) => {
    const active = activeJob.current;
    const job =
      active && active.file.path === file.path && active.fileIds.has(file.id)
        ? active
        : indexingQueue.current.find((queued) => queued.file.path === file.path && queued.fileIds.has(file.id));
    cells.forgetFileStatus(file.id);
    if (!job) return;
    job.fileIds.delete(file.id);
    if (job.fileIds.size > 0) return;
    if (job === active) {
      job.cancelRequested = true;
      unregister(job);
      job.cancelSignal = invokeCommand("cancel_indexing_path", { path: file.path }).catch((error: unknown) =>
        console.debug(`[Tolvane cache] failed to signal indexing cancel for "${file.name}":`, error),
      );
      console.debug(`[Tolvane cache] detached last visible file for "${file.name}" — cancellation requested`);
      // The next job starts now: the removed one ends in the background, its later answers ignored.
      draining.set(file.path, job);
      activeJob.current = null;
      startNextJob();
    } else {
      dropJob(job);
      console.debug(`[Tolvane cache] dropped queued indexing for "${file.name}" — no subscribers remain`);
    }
  };

  const queue = { cells, isJobCurrent, setStatus, enqueueIndexing, withdrawFile, endJob };
  return queue;
}
