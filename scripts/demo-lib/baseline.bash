# Act 1 of scripts/demo: a baseline the managers ask for, staged, deployed,
# activated and verified by the service.

setup_baseline() { :; }
publish_baseline() { :; }
act_baseline() {
  step register "The agent registers"
  run_pevra -set zolusername=admin zolpassword=s3cret
  expect_status 0
  run_pevra -register
  expect_status 0
  run_pevra -set mode=autodeployreboot
  expect_status 0
  service_start
}
