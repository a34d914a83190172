// The yield page's two charts, from the same figures as its tables.
"use strict";

async function drawCharts() {
  const answer = await fetch("/yield.json" + window.location.search, { credentials: "same-origin" });
  if (!answer.ok) return;
  const figures = await answer.json();
  new Chart(document.getElementById("yield-chart"), {
    type: "line",
    data: {
      labels: figures.periods,
      datasets: [
        { label: "First-pass yield %", data: figures.first_pass_yield, borderColor: "#1f5fbf", backgroundColor: "#1f5fbf" },
        { label: "Final yield %", data: figures.final_yield, borderColor: "#2e8b3e", backgroundColor: "#2e8b3e" },
      ],
    },
    options: { animation: false, maintainAspectRatio: false, scales: { y: { min: 0, max: 100 } } },
  });
  new Chart(document.getElementById("pareto-chart"), {
    type: "bar",
    data: {
      labels: figures.pareto.labels,
      datasets: [
        { type: "bar", label: "Failed runs", data: figures.pareto.runs, backgroundColor: "#c62828", yAxisID: "runs" },
        { type: "line", label: "Cumulative %", data: figures.pareto.cumulative, borderColor: "#20303f",
          backgroundColor: "#20303f", yAxisID: "share" },
      ],
    },
    options: {
      animation: false,
      maintainAspectRatio: false,
      scales: { runs: { position: "left", beginAtZero: true }, share: { position: "right", min: 0, max: 100 } },
    },
  });
}

drawCharts();
